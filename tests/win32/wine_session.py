"""Runs Windows test programs under Wine: one private prefix and its own wineserver, inside one
Xvfb, so that no step ever meets a wineserver that started without a display.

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
        for tool in (WINE, WINESERVER, "Xvfb"):
            if not shutil.which(tool):
                raise RuntimeError(f"{tool} is not installed")
        self.root = tempfile.mkdtemp(prefix="orvela-wine-")
        self.prefix = os.path.join(self.root, "prefix")
        self.display = Display(wm=False).__enter__()
        try:
            # The first command creates the prefix (10-20 s); later ones reuse the wineserver.
            boot = self.run(["wineboot", "-i"], timeout=180)
            if boot.returncode != 0:
                raise RuntimeError(f"wineboot failed: {boot.stderr.strip()}")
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
                              errors="replace")

    def reg(self, *args):
        result = self.run(["reg"] + list(args), timeout=60)
        if result.returncode != 0:
            raise AssertionError(f"reg {' '.join(args)} failed: {result.stdout}{result.stderr}")
        return result
