"""orvela.exe under Wine on the stand-in engine, with the page model running the page script:
the set-up the program's Windows test modules share.

`ProgramCase` makes one Wine session per test class, lays out the stand-in as an installed
runtime, starts the page model (Node.js) and runs orvela.exe with a stand-in script; every run's
log comes back as a list of events (tests/win32/standin/README.md).

Environment: ORVELA_EXE (orvela.exe of the windows preset), WEBVIEW2_STANDIN (the stand-in DLL).
"""

import json
import os
import shutil
import time
import unittest

from page_model import PageModel
from wine_session import WineSession, setup_failed, win_path

ORVELA_EXE = os.environ.get("ORVELA_EXE", "")
STANDIN = os.environ.get("WEBVIEW2_STANDIN", "")

CLIENT_STATE = r"HKCU\Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
VERSION = "120.0.2210.91"
ROOT = "orvela://localhost/"
REMOTE = "https://example.com/"
FAILURE = "não foi possível abrir a Orvela: "


def events(log, name):
    return [e for e in log if e["ev"] == name]


def call(id_, command, args=None):
    """A post that bypasses the page script: "<call id>:<message>"."""
    return f"page-post-string {id_}:" + json.dumps({"command": command, "args": args or {}})


def invoke(tag, command, args=None):
    """The page calling the bridge through the page script; the settled value comes back as a
    page-result with this tag."""
    code = f"window.__orvela_host__.invoke({json.dumps(command)}"
    if args is not None:
        code += f", {json.dumps(args)}"
    return f"page-eval {tag} {code})"


def page_results(log):
    """What the page's promises settled with, by tag: (ok, value)."""
    return {e["tag"]: (e["ok"], e["value"]) for e in events(log, "page-result")}


def replies(log):
    """The host's answers to the page, by call id, in order."""
    out = {}
    for e in events(log, "host-post"):
        message = json.loads(e["data"])
        if "reply" in message:
            out[message["reply"]] = message
    return out


class ProgramCase(unittest.TestCase):
    """A base without tests of its own."""

    version = VERSION  # the installed runtime's folder name

    @classmethod
    def setUpClass(cls):
        for path in (ORVELA_EXE, STANDIN):
            if not path or not os.path.exists(path):
                if os.environ.get("CI") == "true":
                    raise AssertionError(f"missing built file {path!r}")
                raise unittest.SkipTest("the Windows programs are not built")
        cls.session = None
        cls.page = None
        cls.setup_error = None
        try:
            cls.session = WineSession().__enter__()
            cls.page = PageModel().__enter__()
        except (RuntimeError, OSError) as error:
            cls.setup_error = str(error)
            return
        cls.install_runtime(cls.version)
        # Where the profile must go: the user's local application data, as the prefix says.
        echo = cls.session.run(["cmd", "/c", "echo", "%LOCALAPPDATA%"])
        cls.local_app_data = echo.stdout.strip()
        cls.runs = 0

    @classmethod
    def install_runtime(cls, version):
        install = os.path.join(cls.session.root, "runtime", version)
        os.makedirs(os.path.join(install, "EBWebView", "x64"), exist_ok=True)
        shutil.copy(STANDIN, os.path.join(install, "EBWebView", "x64",
                                          "EmbeddedBrowserWebView.dll"))
        cls.session.reg("add", CLIENT_STATE, "/v", "EBWebView", "/d", win_path(install), "/f")

    def register_scheme_recorder(self, scheme):
        """Registers a handler for scheme in the prefix that writes the address it is given to a
        file; returns a function that waits up to `wait` seconds for that address."""
        path = os.path.join(self.session.root, f"opened-{scheme}.txt")
        key = f"HKLM\\Software\\Classes\\{scheme}"
        self.session.reg("add", key, "/ve", "/d", f"URL:{scheme}", "/f")
        self.session.reg("add", key, "/v", "URL Protocol", "/d", "", "/f")
        self.session.reg("add", key + r"\shell\open\command", "/ve", "/d",
                         f"cmd /c echo %1>{win_path(path)}", "/f")

        def opened(wait):
            deadline = time.monotonic() + wait
            while True:
                if os.path.exists(path):
                    with open(path, errors="replace") as f:
                        text = f.read().strip()
                    if text:
                        return text
                if time.monotonic() >= deadline:
                    return ""
                time.sleep(0.1)
        return opened

    @classmethod
    def tearDownClass(cls):
        if cls.page:
            cls.page.__exit__(None, None, None)
        if cls.session:
            cls.session.__exit__(None, None, None)

    def setUp(self):
        if not self.session or not self.page:
            setup_failed(self, self.setup_error)

    def run_orvela(self, script, url=None, timeout=120, extra_env=None, page_model=True):
        """orvela.exe with ORVELA_URL = url (unset when None) and the stand-in playing `script`;
        returns (completed process, stand-in log)."""
        type(self).runs += 1
        n = self.runs
        script_path = os.path.join(self.session.root, f"script-{n}.txt")
        log_path = os.path.join(self.session.root, f"log-{n}.jsonl")
        with open(script_path, "w", encoding="utf-8") as f:
            f.write("\n".join(script) + "\n")
        env = {"ORVELA_STANDIN_SCRIPT": win_path(script_path),
               "ORVELA_STANDIN_LOG": win_path(log_path)}
        if page_model:
            env.update(self.page.env())
        if url is not None:
            env["ORVELA_URL"] = url
        env.update(extra_env or {})
        result = self.session.run([ORVELA_EXE], extra_env=env,
                                  drop_env=() if url is not None else ("ORVELA_URL",),
                                  timeout=timeout)
        log = []
        if os.path.exists(log_path):
            with open(log_path, encoding="utf-8") as f:
                log = [json.loads(line) for line in f if line.strip()]
        return result, log

    def assert_clean_run(self, result, log):
        """Status 0, every engine object released, nothing misused, the script played out, and
        the page model ran the page script of every document without an error."""
        self.assertEqual(result.returncode, 0, result.stderr)
        exits = events(log, "exit")
        self.assertEqual(len(exits), 1, log[-3:])
        self.assertEqual(exits[0]["live"], 0, exits[0]["kinds"])
        self.assertEqual(events(log, "misuse"), [])
        self.assertEqual(events(log, "implicit-close"), [])
        self.assertEqual(len(events(log, "close")), 1)
        for bad in ("script-timeout", "script-error", "page-model-error", "page-script-error",
                    "page-uncaught", "stream-not-agile", "host-post-refused"):
            self.assertEqual(events(log, bad), [], bad)
