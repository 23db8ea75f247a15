"""Our WebView2 layer under Wine: the COM helpers' own cases, the runtime loader against registry
states of a private prefix, and the tiny test host against the stand-in engine DLL (registered
through the runtime's EBWebView value), judged by what the stand-in recorded.

Environment: WEBVIEW2_UNIT_TEST, WEBVIEW2_TEST_HOST, WEBVIEW2_STANDIN (built files).
"""

import base64
import json
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from page_model import PageModel  # noqa: E402
from wine_session import WineSession, setup_failed, win_path  # noqa: E402

UNIT_TEST = os.environ.get("WEBVIEW2_UNIT_TEST", "")
TEST_HOST = os.environ.get("WEBVIEW2_TEST_HOST", "")
STANDIN = os.environ.get("WEBVIEW2_STANDIN", "")

CLIENT_STATE = r"Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
NOT_FOUND = "no WebView2 runtime is installed (HRESULT 0x80070002)"
VERSION = "120.0.2210.91"

# What the test host serves (its fixed table), as the page must receive it.
ROOT_HEADERS = [["Content-Type", "text/html; charset=utf-8"],
                ["Content-Security-Policy", "default-src 'self'"],
                ["Cache-Control", "no-store"]]
ROOT_BODY = "<!doctype html><title>Teste</title><p>olá</p>".encode()


def events(log, name):
    return [e for e in log if e["ev"] == name]


class WebView2(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for path in (UNIT_TEST, TEST_HOST, STANDIN):
            if not path or not os.path.exists(path):
                if os.environ.get("CI") == "true":
                    raise AssertionError(f"missing built file {path!r}")
                raise unittest.SkipTest("the Windows test programs are not built")
        cls.session = None
        try:
            cls.session = WineSession().__enter__()
        except (RuntimeError, OSError) as error:
            cls.setup_error = str(error)
            return
        # Two installs: the stand-in laid out as the runtime is, and a folder without the DLL.
        root = cls.session.root
        cls.install = os.path.join(root, "runtime", VERSION)
        arch = os.path.join(cls.install, "EBWebView", "x64")
        os.makedirs(arch)
        shutil.copy(STANDIN, os.path.join(arch, "EmbeddedBrowserWebView.dll"))
        cls.empty_install = os.path.join(root, "empty", "121.0.0.1")
        os.makedirs(os.path.join(cls.empty_install, "EBWebView", "x64"))
        cls.runs = 0

    @classmethod
    def tearDownClass(cls):
        if cls.session:
            cls.session.__exit__(None, None, None)

    def setUp(self):
        if not self.session:
            setup_failed(self, self.setup_error)
        self.set_registry()

    # ---- helpers ----

    def set_registry(self, registrations=()):
        """Replaces every EBWebView value by `registrations`: (folder, location) pairs, where the
        location is "user", "machine32" (the 32-bit view) or "machine64"."""
        keys = {"user": "HKEY_CURRENT_USER\\Software",
                "machine32": "HKEY_LOCAL_MACHINE\\Software\\Wow6432Node",
                "machine64": "HKEY_LOCAL_MACHINE\\Software"}
        state = CLIENT_STATE.split("\\", 1)[1]  # below Software
        lines = ["Windows Registry Editor Version 5.00", ""]
        lines += [f"[-{key}\\{state}]" for key in keys.values()]
        for folder, location in registrations:
            value = folder.replace("\\", "\\\\")
            lines += ["", f"[{keys[location]}\\{state}]", f'"EBWebView"="{value}"']
        path = os.path.join(self.session.root, "registry.reg")
        with open(path, "w", encoding="utf-16") as f:
            f.write("\r\n".join(lines) + "\r\n")
        self.session.reg("import", win_path(path))

    def register(self, folder):
        self.set_registry([(folder, "user")])

    def find(self, extra_env=None):
        result = self.session.run([TEST_HOST, "find"], extra_env=extra_env)
        return result.returncode, result.stdout.strip()

    def run_host(self, script, args=(), user_data=None, extra_env=None):
        """Runs the test host with the stand-in playing `script`; returns (result, log)."""
        type(self).runs += 1
        n = self.runs
        script_path = os.path.join(self.session.root, f"script-{n}.txt")
        log_path = os.path.join(self.session.root, f"log-{n}.jsonl")
        with open(script_path, "w", encoding="utf-8") as f:
            f.write("\n".join(script) + "\n")
        user_data = user_data or win_path(os.path.join(self.session.root, f"data-{n}"))
        result = self.session.run(
            [TEST_HOST, "run", user_data] + list(args), timeout=120,
            extra_env={"ORVELA_STANDIN_SCRIPT": win_path(script_path),
                       "ORVELA_STANDIN_LOG": win_path(log_path), **(extra_env or {})})
        log = []
        if os.path.exists(log_path):
            with open(log_path, encoding="utf-8") as f:
                log = [json.loads(line) for line in f if line.strip()]
        return result, log

    def assert_clean_exit(self, result, log):
        """Every COM object of both sides released, nothing misused, the script not stuck."""
        self.assertIn("host-live 0", result.stdout.splitlines(), result.stdout)
        exits = events(log, "exit")
        self.assertEqual(len(exits), 1, log[-3:])
        self.assertEqual(exits[0]["live"], 0, exits[0]["kinds"])
        self.assertEqual(events(log, "misuse"), [])
        self.assertEqual(events(log, "script-timeout"), [])
        self.assertEqual(events(log, "script-error"), [])

    # ---- cases ----

    def test_com_helpers(self):
        result = self.session.run([UNIT_TEST], timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn(" 0 failed checks", result.stdout)

    def test_loader_reads_only_the_registry(self):
        found = (0, f"found folder={win_path(self.install)} version={VERSION} "
                    f"dll={win_path(self.install)}\\EBWebView\\x64\\EmbeddedBrowserWebView.dll")
        not_found = (2, "error " + NOT_FOUND)
        cases = [
            ("nothing registered", [], {}, not_found),
            ("per user", [(win_path(self.install), "user")], {}, found),
            ("machine-wide, 32-bit view", [(win_path(self.install), "machine32")], {}, found),
            # The runtime's installer writes the 32-bit view; the 64-bit one is not looked at.
            ("machine-wide, 64-bit view only", [(win_path(self.install), "machine64")], {},
             not_found),
            ("trailing backslash", [(win_path(self.install) + "\\", "user")], {}, found),
            ("folder without the engine", [(win_path(self.empty_install), "user")], {},
             not_found),
            ("machine-wide before per user",
             [(win_path(self.install), "machine32"), (win_path(self.empty_install), "user")], {},
             found),
            ("a stale machine-wide value falls back to the user's",
             [(win_path(self.empty_install), "machine32"), (win_path(self.install), "user")], {},
             found),
            ("the override variable is ignored", [],
             {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": win_path(self.install)}, not_found),
        ]
        for name, registrations, env, expected in cases:
            with self.subTest(name):
                self.set_registry(registrations)
                self.assertEqual(self.find(env), expected)
        # The 64-bit case above did write its value, where the 32-bit view does not see it.
        self.set_registry([(win_path(self.install), "machine64")])
        key = f"HKLM\\{CLIENT_STATE}"
        self.assertEqual(self.session.run(["reg", "query", key, "/v", "EBWebView", "/reg:64"])
                         .returncode, 0)
        self.assertNotEqual(self.session.run(["reg", "query", key, "/v", "EBWebView", "/reg:32"])
                            .returncode, 0)

    def test_no_runtime_fails_start_up_with_one_line(self):
        result, log = self.run_host([])
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.strip().splitlines(), ["failed: " + NOT_FOUND])
        self.assertEqual(log, [])  # the stand-in was never loaded
        self.assertIn("host-live 0", result.stdout.splitlines())

    def test_session_against_the_standin(self):
        self.register(win_path(self.install))
        user_data = win_path(os.path.join(self.session.root, "session-data"))
        result, log = self.run_host([
            "wait-controller",
            "wait-navigations 1",
            "fetch 6 orvela://localhost/late.js",
            "fetch 3 orvela://localhost/missing.png",
            "fetch 8 orvela://localhost/bytes.bin",
            "wait-responses 4",
            'page-post-json {"id":1,"cmd":"ping"}',
            "wait-host-posts 1",
            "page-post-string olá",
            "wait-host-posts 2",
            "page-post-string bad-json",  # the host answers with malformed JSON
            # A call racing a navigation: sent while it is pending, it belongs to the old page.
            "hold-next-navigation",
            "navigate https://example.com/",
            "wait-held",
            'page-post-json {"id":2}',
            "wait-host-posts 3",
            "commit",
            "wait-committed https://example.com/",
            'page-post-json-from orvela://localhost/ {"id":3}',
            "wait-host-posts 4",
            "resize 900 700",
            "wait-ms 300",
            "record-view",
            "close-window",
        ], user_data=user_data)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assert_clean_exit(result, log)

        create = events(log, "create-environment")[0]
        self.assertEqual(create["runtime_type"], 0)  # an installed runtime
        self.assertEqual(create["user_data_folder"], user_data)
        self.assertIn(create["apartment"], (0, 3))  # APTTYPE_STA or APTTYPE_MAINSTA
        options = events(log, "environment-options")[0]
        self.assertEqual(options["schemes"], [{"name": "orvela", "secure": True,
                                               "authority": True,
                                               "origins": ["orvela://localhost"]}])
        self.assertTrue(events(log, "user-data-folder")[0]["is_folder"])
        self.assertIn(f"environment ok version={VERSION}", result.stdout)
        self.assertEqual(events(log, "controller-completed")[0]["result"], "0x00000000")

        first = events(log, "committed")[0]
        self.assertEqual(first["uri"], "orvela://localhost/")
        self.assertEqual(first["scripts"], ["window.orvelaTest = true;"])
        self.assertFalse(first["settings"]["AreDevToolsEnabled"])
        for default_on in ("AreDefaultContextMenusEnabled", "AreBrowserAcceleratorKeysEnabled",
                           "IsWebMessageEnabled", "IsScriptEnabled"):
            self.assertTrue(first["settings"][default_on], default_on)

        responses = {e["uri"]: e for e in events(log, "response")}
        root = responses["orvela://localhost/"]
        self.assertEqual((root["status"], root["reason"], root["headers"], root["context"]),
                         (200, "OK", ROOT_HEADERS, 1))
        self.assertEqual(base64.b64decode(root["body_base64"]), ROOT_BODY)
        late = responses["orvela://localhost/late.js"]
        self.assertTrue(late["deferred"])
        self.assertEqual((late["status"], base64.b64decode(late["body_base64"])),
                         (200, b"window.late = 1;\n"))
        missing = responses["orvela://localhost/missing.png"]
        self.assertEqual((missing["status"], missing["headers"], missing["body_length"]),
                         (404, [], 0))
        self.assertEqual(base64.b64decode(responses["orvela://localhost/bytes.bin"]["body_base64"]),
                         bytes(range(256)))

        posts = [json.loads(e["data"]) for e in events(log, "host-post")]
        self.assertTrue(all(e["delivered"] for e in events(log, "host-post")))
        self.assertEqual(posts[0], {"reply": {"id": 1, "cmd": "ping"},
                                    "sender": "orvela://localhost/",
                                    "committed": "orvela://localhost/"})
        self.assertEqual(posts[1]["reply"], "olá")
        self.assertIn("string=olá", result.stdout)
        self.assertEqual(posts[2], {"reply": {"id": 2}, "sender": "orvela://localhost/",
                                    "committed": "orvela://localhost/"})
        self.assertEqual(posts[3], {"reply": {"id": 3}, "sender": "orvela://localhost/",
                                    "committed": "https://example.com/"})
        self.assertEqual([e["data"] for e in events(log, "host-post-refused")],
                         ['{"unterminated'])
        self.assertIn("post-failed 0x80070057", result.stdout)  # E_INVALIDARG
        self.assertEqual(events(log, "external")[0]["uri"], "https://example.com/")

        view = events(log, "view")[0]
        self.assertEqual(view["bounds"], view["parent_client"])
        self.assertEqual(view["view_window"], view["parent_client"])
        self.assertNotEqual(view["bounds"], events(log, "bounds")[0]["rect"])  # it did follow
        self.assertIn("execute-script 0x00000000 null", result.stdout)
        self.assertEqual(len(events(log, "close")), 1)
        self.assertEqual(events(log, "implicit-close"), [])

    def test_prompts_new_windows_downloads_and_focus(self):
        self.register(win_path(self.install))
        result, log = self.run_host([
            "wait-controller",
            "wait-navigations 1",
            "permission 2 https://example.com/",  # camera: the host denies after a deferral
            "permission 4 https://example.com/",  # notifications: left to the runtime
            "new-window orvela://localhost/index.html",
            "wait-navigations 2",
            "download https://example.com/report.pdf",
            "wait-ms 200",
            "record-view",
            "close-window",
        ])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assert_clean_exit(result, log)
        permissions = [(e["kind"], e["state"], e["deferred"]) for e in events(log, "permission")]
        self.assertEqual(permissions, [(2, 2, True), (4, 0, False)])
        window = events(log, "new-window")[0]
        self.assertEqual((window["handled"], window["popup"]), (True, False))
        self.assertEqual(events(log, "committed")[1]["uri"], "orvela://localhost/index.html")
        download = events(log, "download")[0]
        self.assertEqual((download["cancel"], download["handled"]), (False, False))
        self.assertIn("download " + download["path"], result.stdout)
        self.assertTrue(events(log, "view")[0]["focused"])
        self.assertIn("got-focus", result.stdout.splitlines())

    def test_a_new_window_left_to_the_runtime_is_none_of_the_hosts(self):
        # A host that neither handles a new window nor gives one gets the runtime's own pop-up:
        # its page runs none of the host's scripts, its posts reach no handler of the host, its
        # requests of the local origin meet no filter (and the local page cannot load in it). The
        # opener, beside it, has all three.
        self.register(win_path(self.install))
        try:
            page = PageModel().__enter__()
        except (RuntimeError, OSError) as error:
            setup_failed(self, str(error))
        self.addCleanup(page.__exit__, None, None, None)
        probe = "[typeof window.orvelaTest, self.origin]"
        result, log = self.run_host([
            "wait-controller", "wait-navigations 1",
            "new-window https://example.com/popup", "wait-ms 300",
            f"popup-eval popup {probe}", f"page-eval opener {probe}", "wait-page-results 2",
            'popup-eval popup-post window.chrome.webview.postMessage("from the pop-up")',
            'page-eval opener-post window.chrome.webview.postMessage("from the opener")',
            "wait-page-results 4", "wait-ms 300",
            "popup-fetch 8 orvela://localhost/index.html",
            "fetch 8 orvela://localhost/index.html", "wait-responses 3",
            "new-window orvela://localhost/index.html", "wait-ms 300",
            "close-window",
        ], args=["--leave-new-windows"], extra_env=page.env())
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assert_clean_exit(result, log)
        self.assertEqual([(e["uri"], e["handled"], e["new_window"], e["popup"])
                          for e in events(log, "new-window")],
                         [("https://example.com/popup", False, False, True),
                          ("orvela://localhost/index.html", False, False, True)])
        self.assertEqual([e["uri"] for e in events(log, "runtime-popup")],
                         ["https://example.com/popup", "orvela://localhost/index.html"])
        got = {e["tag"]: (e["ok"], e["value"]) for e in events(log, "page-result")}
        self.assertEqual(got["popup"], (True, ["undefined", "https://example.com"]))
        self.assertEqual(got["opener"], (True, ["boolean", "orvela://localhost"]))
        # Only the opener's post reached the host.
        messages = [line for line in result.stdout.splitlines() if line.startswith("message ")]
        self.assertEqual(len(messages), 1, messages)
        self.assertIn('string=from the opener', messages[0])
        self.assertEqual([e["source"] for e in events(log, "page-post")],
                         ["https://example.com/popup", "orvela://localhost/"])
        # The local origin: refused unseen in the pop-up, served to the opener.
        answers = [(e["answered"], e.get("raised", True)) for e in events(log, "response")]
        self.assertEqual(answers[1:], [(False, False), (True, True)])
        # The host saw the opener's document and fetch, nothing of either pop-up.
        self.assertEqual([(r["uri"], r["context"]) for r in events(log, "request")],
                         [("orvela://localhost/", 1), ("orvela://localhost/index.html", 8)])
        popups = [(c["uri"], c["error_page"], c["scripts"]) for c in events(log, "committed")
                  if c["runtime_popup"]]
        self.assertEqual(popups, [("https://example.com/popup", False, []),
                                  ("orvela://localhost/index.html", True, [])])

    def test_web_messages_off_refuse_both_ways(self):
        # Off before the first page: the host's post fails with E_ACCESSDENIED and the page's
        # post never reaches the host.
        self.register(win_path(self.install))
        result, log = self.run_host([
            "wait-controller", "wait-navigations 1",
            'page-post-json {"id":1}', "wait-ms 300",
            "close-window",
        ], args=["--no-web-messages"])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("post-result 0x80070005", result.stdout.splitlines())
        self.assertEqual([e["why"] for e in events(log, "host-post-refused")],
                         ["web messages off"])
        self.assertEqual(len(events(log, "page-post-dropped")), 1)
        self.assertNotIn("message source=", result.stdout)

    def test_callbacks_never_nest(self):
        # The host pumps messages inside its handler; the next message must wait for it.
        self.register(win_path(self.install))
        result, log = self.run_host(["wait-controller", "wait-navigations 1",
                                     "burst 2",  # both queued before either runs
                                     'page-post-json {"id":1}', 'page-post-json {"id":2}',
                                     "wait-host-posts 2", "close-window"], ["--pump"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assert_clean_exit(result, log)
        order = [line for line in result.stdout.splitlines() if line.startswith("message-")]
        self.assertEqual(order, ["message-enter 1", "message-leave 1", "message-enter 2",
                                 "message-leave 2"])

    def test_the_standin_notices_faults_of_the_host(self):
        self.register(win_path(self.install))
        script = ["wait-controller", "wait-navigations 1", "close-window"]
        for flag in ("--leak", "--call-after-close", "--wrong-thread", "--no-close"):
            with self.subTest(flag):
                result, log = self.run_host(script, [flag])
                self.assertEqual(result.returncode, 0, result.stderr)
                exit_ = events(log, "exit")[0]
                misuse = [(e["what"], e["method"]) for e in events(log, "misuse")]
                if flag == "--leak":
                    self.assertEqual(exit_["kinds"]["WebView"], 1)
                    self.assertGreater(exit_["live"], 0)
                elif flag == "--call-after-close":
                    self.assertEqual(misuse, [("call after Close", "ICoreWebView2::Navigate")])
                    self.assertIn("after-close 0x8007139F", result.stdout)  # ERROR_INVALID_STATE
                elif flag == "--wrong-thread":
                    self.assertEqual(misuse, [("wrong thread",
                                               "ICoreWebView2Controller::put_IsVisible")])
                    self.assertIn("wrong-thread 0x8001010E", result.stdout)  # RPC_E_WRONG_THREAD
                else:
                    self.assertEqual(len(events(log, "implicit-close")), 1)
                    self.assertEqual(exit_["live"], 0)

    def test_failures_are_described_and_release_everything(self):
        self.register(win_path(self.install))
        blocker = os.path.join(self.session.root, "a-file")
        with open(blocker, "w") as f:
            f.write("not a folder")
        cases = [
            ("export refuses", ["env-call-result 0x80004005"], None,
             f"failed: the WebView2 runtime {VERSION} cannot create its environment "
             "(HRESULT 0x80004005)"),
            ("environment fails", ["env-result 0x80070005"], None,
             "failed: the WebView2 environment cannot be created (HRESULT 0x80070005)"),
            ("data folder is a file", [], win_path(blocker),
             "failed: the WebView2 environment cannot be created (HRESULT 0x80070050)"),
            ("controller fails", ["controller-result 0x80004005"], None,
             "failed: the web view cannot be created (HRESULT 0x80004005)"),
        ]
        for name, script, user_data, line in cases:
            with self.subTest(name):
                result, log = self.run_host(script, user_data=user_data)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.strip().splitlines(), [line])
                self.assertIn("host-live 0", result.stdout.splitlines())
                self.assertEqual(events(log, "exit")[0]["live"], 0)
                self.assertEqual(events(log, "misuse"), [])

    def test_local_origin_needs_the_scheme_registration(self):
        self.register(win_path(self.install))
        cases = [
            ("no registration", [], ["--no-scheme"], True),
            ("no options at all", [], ["--no-options"], False),
            ("a runtime older than custom schemes", ["ignore-custom-schemes"], [], True),
        ]
        for name, directives, args, options_given in cases:
            with self.subTest(name):
                result, log = self.run_host(directives + ["wait-navigations 1", "close-window"],
                                            args)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assert_clean_exit(result, log)
                self.assertEqual(events(log, "environment-options")[0]["given"], options_given)
                self.assertEqual(events(log, "environment-options")[0]["schemes"], [])
                # Nothing answers for an unregistered scheme: no request, a failed navigation.
                self.assertEqual(events(log, "response"), [])
                self.assertFalse(events(log, "navigation-completed")[0]["success"])
                self.assertIn("navigation-completed success=0", result.stdout)


if __name__ == "__main__":
    unittest.main()
