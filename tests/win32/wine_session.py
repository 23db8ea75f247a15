"""Runs Windows test programs under Wine: one private prefix and its own wineserver, inside one
Xvfb (with openbox), so that no step ever meets a wineserver that started without a display.

A session that cannot be set up (no Xvfb, no Wine) skips its tests, except under CI=true, where it
fails them.
"""

import os
import shutil
import subprocess
import tempfile
import unittest

from orvela_test import Display

WINE = os.environ.get("ORVELA_WINE", "wine")
WINESERVER = os.environ.get("ORVELA_WINESERVER", "wineserver")


def setup_failed(test_case, reason):
    if os.environ.get("CI") == "true":
        test_case.fail(f"Wine set-up failed: {reason}")
    raise unittest.SkipTest(f"Wine set-up failed: {reason}")


def win_path(path):
    """The Windows form of a Unix path, through Wine's Z: drive."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class WineSession:
    def __init__(self):
        self.display = None
        self.root = None
        self.prefix = None

    def __enter__(self):
        for tool in (WINE, WINESERVER, "Xvfb", "openbox"):
            if not shutil.which(tool):
                raise RuntimeError(f"{tool} is not installed")
        self.root = tempfile.mkdtemp(prefix="orvela-wine-")
        self.prefix = os.path.join(self.root, "prefix")
        # A window manager too: without one, Wine waits 2 s whenever a shown window is destroyed.
        self.display = Display(wm=True).__enter__()
        try:
            # One wineserver for the whole session, kept a minute after its last client (so a
            # killed test leaves nothing behind for long). Its helpers (services, explorer) must
            # not inherit our pipes, or every later run would wait for them to end.
            quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL,
                     "stderr": subprocess.DEVNULL}
            subprocess.run([WINESERVER, "-p60"], env=self.env(), timeout=60, **quiet)
            # Creating the prefix takes 10-20 s.
            boot = subprocess.run([WINE, "wineboot", "-i"], env=self.env(), timeout=180, **quiet)
            if boot.returncode != 0:
                raise RuntimeError(f"wineboot failed with status {boot.returncode}")
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        if self.prefix:
            env = self.env()
            subprocess.run([WINESERVER, "-k"], env=env, capture_output=True, timeout=60)
            subprocess.run([WINESERVER, "-w"], env=env, capture_output=True, timeout=60)
        if self.display:
            self.display.__exit__(None, None, None)
        if self.root and not os.environ.get("ORVELA_KEEP_WINE_PREFIX"):
            shutil.rmtree(self.root, ignore_errors=True)

    def env(self, extra=None, drop=()):
        env = self.display.env() if self.display else dict(os.environ)
        env["WINEPREFIX"] = self.prefix
        env["WINEDEBUG"] = "-all"
        # No Mono or Gecko installer prompts in a fresh prefix.
        env["WINEDLLOVERRIDES"] = "mscoree=;mshtml="
        for name in drop:
            env.pop(name, None)
        env.update(extra or {})
        return env

    def run(self, args, extra_env=None, drop_env=(), timeout=120):
        """Runs `wine <args>`; returns the completed process (text mode)."""
        return subprocess.run([WINE] + list(args), env=self.env(extra_env, drop_env),
                              capture_output=True, text=True, timeout=timeout,
                              encoding="utf-8", errors="replace")

    def reg(self, *args):
        result = self.run(["reg"] + list(args), timeout=60)
        if result.returncode != 0:
            raise AssertionError(f"reg {' '.join(args)} failed: {result.stdout}{result.stderr}")
        return result
