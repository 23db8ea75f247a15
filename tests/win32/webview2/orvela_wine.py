"""orvela.exe under Wine on the stand-in engine: one prefix per test class, the stand-in registered
as the installed runtime, runs that play a stand-in script and return its log."""

import json
import os
import shutil
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from wine_session import WineSession, setup_failed, win_path  # noqa: E402,F401
from page_model import PageModel  # noqa: E402

ORVELA_EXE = os.environ.get("ORVELA_EXE", "")
STANDIN = os.environ.get("WEBVIEW2_STANDIN", "")
CLIENT_STATE = (r"HKCU\Software\Microsoft\EdgeUpdate\ClientState"
                r"\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}")
VERSION = "120.0.2210.91"
ROOT = "orvela://localhost/"


def events(log, name):
    return [e for e in log if e["ev"] == name]


class OrvelaRun:
    """One orvela.exe run in the background; log() reads what the stand-in wrote so far."""

    def __init__(self, case, script, url, extra_env=None):
        type(case).runs += 1
        n = case.runs
        root = case.session.root
        script_path = os.path.join(root, f"script-{n}.txt")
        self.log_path = os.path.join(root, f"log-{n}.jsonl")
        with open(script_path, "w", encoding="utf-8") as f:
            f.write("\n".join(script) + "\n")
        env = {"ORVELA_STANDIN_SCRIPT": win_path(script_path),
               "ORVELA_STANDIN_LOG": win_path(self.log_path), "ORVELA_URL": url}
        env.update(extra_env or {})
        self.result = None
        self.thread = threading.Thread(
            target=lambda: setattr(self, "result",
                                   case.session.run([ORVELA_EXE], extra_env=env, timeout=120)))
        self.thread.start()

    def log(self):
        if not os.path.exists(self.log_path):
            return []
        with open(self.log_path, encoding="utf-8") as f:
            lines = f.read().splitlines()
        out = []
        for line in lines:
            try:
                out.append(json.loads(line))
            except ValueError:
                break  # a line still being written
        return out

    def wait_mark(self, text, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if any(e["ev"] == "mark" and e["text"] == text for e in self.log()):
                return
            if not self.thread.is_alive():
                break
            time.sleep(0.05)
        raise AssertionError(f"the script never reached the mark {text!r}")

    def finish(self):
        self.thread.join(150)
        return self.result, self.log()


class OrvelaCase(unittest.TestCase):
    """Base of test classes that run orvela.exe on the stand-in."""

    @classmethod
    def setUpClass(cls):
        for path in (ORVELA_EXE, STANDIN):
            if not path or not os.path.exists(path):
                if os.environ.get("CI") == "true":
                    raise AssertionError(f"missing built file {path!r}")
                raise unittest.SkipTest("the Windows programs are not built")
        cls.session = None
        cls.runs = 0
        try:
            cls.session = WineSession().__enter__()
        except (RuntimeError, OSError) as error:
            cls.setup_error = str(error)
            return
        install = os.path.join(cls.session.root, "runtime", VERSION)
        os.makedirs(os.path.join(install, "EBWebView", "x64"))
        shutil.copy(STANDIN, os.path.join(install, "EBWebView", "x64",
                                          "EmbeddedBrowserWebView.dll"))
        cls.session.reg("add", CLIENT_STATE, "/v", "EBWebView", "/d", win_path(install), "/f")
        echo = cls.session.run(["cmd", "/c", "echo", "%LOCALAPPDATA%"])
        cls.local_app_data = echo.stdout.strip()
        cls.profile = cls.session.run(
            ["winepath", "-u", cls.local_app_data + "\\br.com.orvela.app"]).stdout.strip()

    @classmethod
    def tearDownClass(cls):
        if cls.session:
            cls.session.__exit__(None, None, None)

    def setUp(self):
        if not self.session:
            setup_failed(self, self.setup_error)

    def start(self, script, url, extra_env=None):
        return OrvelaRun(self, script, url, extra_env)

    def run_orvela(self, script, url):
        return self.start(script, url).finish()

    def assert_clean_run(self, result, log, closes=1):
        self.assertIsNotNone(result, "orvela.exe did not end")
        self.assertEqual(result.returncode, 0, result.stderr)
        exits = events(log, "exit")
        self.assertEqual(len(exits), 1, log[-3:])
        self.assertEqual(exits[0]["live"], 0, exits[0]["kinds"])
        self.assertEqual(events(log, "misuse"), [])
        self.assertEqual(len(events(log, "close")), closes)
        for bad in ("script-timeout", "script-error"):
            self.assertEqual(events(log, bad), [], bad)

    def bars(self, record):
        """The bars in one record-windows record: (text, rect, [(button, rect, tabstop)])."""
        out = []
        for w in record["list"]:
            if w["class"] == "OrvelaBar" and w["visible"]:
                buttons = [(b["text"], b["rect"], b["tabstop"]) for b in record["list"]
                           if b["class"].lower() == "button" and b["parent_text"] == w["text"]]
                out.append((w["text"], w["rect"], buttons))
        return out


class PageModelCase(OrvelaCase):
    """An OrvelaCase whose pages' scripts run in the page model (Node.js)."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.page = None
        cls.page_error = None
        try:
            cls.page = PageModel().__enter__()
        except (RuntimeError, OSError) as error:
            cls.page_error = str(error)

    @classmethod
    def tearDownClass(cls):
        if cls.page:
            cls.page.__exit__(None, None, None)
        super().tearDownClass()

    def setUp(self):
        super().setUp()
        if not self.page:
            setup_failed(self, self.page_error)
