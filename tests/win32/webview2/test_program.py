"""orvela.exe (test build) on the stand-in engine under Wine: the local origin as served through
WebResourceRequested, the bridge judged by the committed document, the controller's bounds, the
start-up failures, and every engine object released at the end, judged by what the stand-in
recorded (tests/win32/standin/README.md).

Environment: ORVELA_EXE (orvela.exe of the windows preset), WEBVIEW2_STANDIN (the stand-in DLL).
"""

import base64
import hashlib
import json
import os
import shutil
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from catalogue import ALL_COMMANDS, DEFAULT_COMMANDS, refusal  # noqa: E402
from standin_program import (FAILURE, REMOTE, ROOT, VERSION, ProgramCase, call,  # noqa: E402
                             events, replies)
from wine_session import win_path  # noqa: E402

DIST = Path(__file__).resolve().parents[3] / "dist"


def expected_policy():
    digest = hashlib.sha256((DIST / "offline.js").read_bytes()).digest()
    return ("default-src 'self'; style-src 'self' 'unsafe-inline'; "
            f"script-src 'self' 'sha256-{base64.b64encode(digest).decode()}'")


class Program(ProgramCase):
    # ---- cases ----

    def test_local_origin_served_from_the_compiled_in_assets(self):
        result, log = self.run_orvela([
            "wait-controller",
            "wait-navigations 1",
            "fetch 6 orvela://localhost/offline.js",
            "fetch 6 orvela://localhost/offline.js?v=2#top",
            "fetch 3 orvela://localhost/missing.png",
            "fetch 1 orvela://localhost/Index.html",
            "wait-responses 5",
            "record-settings",
            "close-window",
        ], url="inicio")  # a relative reference: the local page opens
        self.assert_clean_run(result, log)

        create = events(log, "create-environment")[0]
        self.assertEqual(create["runtime_type"], 0)
        self.assertEqual(create["user_data_folder"], self.local_app_data + "\\br.com.orvela.app")
        self.assertIn(create["apartment"], (0, 3))  # APTTYPE_STA or APTTYPE_MAINSTA
        self.assertTrue(events(log, "user-data-folder")[0]["is_folder"])
        self.assertEqual(events(log, "environment-options")[0]["schemes"],
                         [{"name": "orvela", "secure": True, "authority": True,
                           "origins": ["orvela://localhost"]}])
        self.assertEqual([(e["uri"], e["context"]) for e in events(log, "filter-added")],
                         [("orvela://localhost/*", 0)])
        self.assertEqual(events(log, "navigate")[0]["uri"], ROOT)

        index = (DIST / "index.html").read_bytes()
        script = (DIST / "offline.js").read_bytes()
        js = [["Content-Type", "text/javascript"]]
        expected = [
            (ROOT, 200, "OK", [["Content-Type", "text/html"],
                               ["Content-Security-Policy", expected_policy()]], index),
            ("orvela://localhost/offline.js", 200, "OK", js, script),
            ("orvela://localhost/offline.js?v=2#top", 200, "OK", js, script),
            ("orvela://localhost/missing.png", 404, "Not Found", [], b""),
            ("orvela://localhost/Index.html", 404, "Not Found", [], b""),  # case matters
        ]
        got = [(e["uri"], e["status"], e["reason"], e["headers"],
                base64.b64decode(e.get("body_base64", ""))) for e in events(log, "response")]
        self.assertEqual(got, expected)
        self.assertTrue(all(e["answered"] for e in events(log, "response")))

        # The page script is in place for the first document, the defaults as users expect.
        first = events(log, "committed")[0]
        self.assertEqual(first["uri"], ROOT)
        self.assertEqual(len(first["scripts"]), 1)
        self.assertIn("window.chrome && window.chrome.webview", first["scripts"][0])
        settings = events(log, "settings")[0]["values"]
        self.assertFalse(settings["AreDevToolsEnabled"])
        for on in ("AreDefaultContextMenusEnabled", "AreBrowserAcceleratorKeysEnabled",
                   "IsWebMessageEnabled", "IsScriptEnabled", "IsZoomControlEnabled"):
            self.assertTrue(settings[on], on)

    def test_the_local_page_in_main_gets_the_default_commands(self):
        commands = ALL_COMMANDS
        script = ["wait-controller", "wait-navigations 1",
                  call("a1", "app|version"), call("a2", "app|identifier"),
                  call("a3", "window|title"), call("a4", "app|nothing")]
        # A label no window or web view has: the calls that would act fail on it instead.
        script += [f"page-post-string c{i}:" +
                   json.dumps({"command": c, "args": {"label": "no-such-label"}})
                   for i, c in enumerate(commands)]
        script += [f"wait-host-posts {4 + len(commands)}", "close-window"]
        result, log = self.run_orvela(script, url="")
        self.assert_clean_run(result, log)
        got = replies(log)
        self.assertEqual(got["a1"], {"reply": "a1", "ok": True, "value": "0.1.0"})
        self.assertEqual(got["a2"], {"reply": "a2", "ok": True, "value": "br.com.orvela.app"})
        # The title as the window has it (GetWindowTextW).
        self.assertEqual(got["a3"], {"reply": "a3", "ok": True, "value": "Orvela"})
        self.assertEqual(got["a4"], {"reply": "a4", "ok": False,
                                     "error": "Command app|nothing not found"})
        for i, command in enumerate(commands):
            with self.subTest(command=command):
                answer = got[f"c{i}"]
                if command in DEFAULT_COMMANDS:
                    self.assertNotEqual(answer.get("error"), refusal(command))
                    self.assertNotEqual(answer.get("error"), f"Command {command} not found")
                else:
                    self.assertEqual(answer, {"reply": f"c{i}", "ok": False,
                                              "error": refusal(command)})
        self.assertTrue(all(e["delivered"] and e["kind"] == "string"
                            for e in events(log, "host-post")))

    def test_a_remote_page_is_refused_every_command(self):
        script = ["wait-controller", "wait-navigations 1"]
        script += [call(f"r{i}", c) for i, c in enumerate(ALL_COMMANDS)]
        script += [f"wait-host-posts {len(ALL_COMMANDS)}", "close-window"]
        result, log = self.run_orvela(script, url=REMOTE)
        self.assert_clean_run(result, log)
        self.assertEqual(events(log, "external")[0]["uri"], REMOTE)
        got = replies(log)
        for i, command in enumerate(ALL_COMMANDS):
            with self.subTest(command=command):
                self.assertEqual(got[f"r{i}"], {"reply": f"r{i}", "ok": False,
                                                "error": refusal(command)})

    def test_calls_are_judged_by_the_committed_document_and_its_sender(self):
        version = {"command": "app|version", "args": {}}
        result, log = self.run_orvela([
            "wait-controller", "wait-navigations 1",
            # A document of another origin posting while the local page is shown.
            f"page-post-string-from {REMOTE} 0:" + json.dumps(version),
            "wait-host-posts 1",
            # Sent while a navigation to a remote page is under way: the local page sent it.
            "hold-next-navigation", f"navigate {REMOTE}", "wait-held",
            call("1", "app|version"),
            "wait-host-posts 2",
            "commit", f"wait-committed {REMOTE}",
            call("2", "app|version"),
            # The local document, gone by now, posting late: not judged as local any more.
            f"page-post-string-from {ROOT} 3:" + json.dumps(version),
            "wait-host-posts 4",
            "close-window",
        ], url="")
        self.assert_clean_run(result, log)
        got = replies(log)
        refused = refusal("app|version")
        self.assertEqual(got["0"], {"reply": "0", "ok": False, "error": refused})
        self.assertEqual(got["1"], {"reply": "1", "ok": True, "value": "0.1.0"})
        self.assertEqual(got["2"], {"reply": "2", "ok": False, "error": refused})
        self.assertEqual(got["3"], {"reply": "3", "ok": False, "error": refused})
        self.assertEqual([e["document"] for e in events(log, "host-post")],
                         [ROOT, ROOT, REMOTE, REMOTE])

    def test_the_local_origin_is_the_programs_own(self):
        result, log = self.run_orvela([
            "wait-controller", "wait-navigations 1",
            # The local page itself may frame and load its origin.
            "frame-navigate orvela://localhost/offline.js",
            "fetch 6 orvela://localhost/offline.js", "wait-responses 2",
            f"navigate {REMOTE}", f"wait-committed {REMOTE}",
            # A remote page may not: no frame, no request, no navigation, no window.
            "frame-navigate orvela://localhost/",
            "fetch 6 orvela://localhost/offline.js", "wait-responses 3",
            "navigate orvela://localhost/", "wait-navigations 3",
            "new-window orvela://localhost/",
            "wait-ms 300",
            "close-window",
        ], url="")
        self.assert_clean_run(result, log)
        frames = [(e["uri"], e["cancelled"]) for e in events(log, "frame-navigation")]
        self.assertEqual(frames, [("orvela://localhost/offline.js", False),
                                  ("orvela://localhost/", True)])
        answers = [(e["status"], e["reason"], e["headers"], e["body_length"])
                   for e in events(log, "response")]
        script = len((DIST / "offline.js").read_bytes())
        self.assertEqual(answers[1:], [(200, "OK", [["Content-Type", "text/javascript"]], script),
                                       (403, "Forbidden", [], 0)])
        self.assertEqual([e["uri"] for e in events(log, "committed")], [ROOT, REMOTE])
        self.assertFalse(events(log, "navigation-completed")[2]["success"])
        self.assertEqual([(e["uri"], e["handled"]) for e in events(log, "new-window")],
                         [("orvela://localhost/", True)])

    def test_a_text_longer_than_the_bound_is_refused_unread(self):
        limit = 1 << 20
        big = "big:" + json.dumps({"command": "app|version", "args": {"pad": "x" * limit}})
        result, log = self.run_orvela([
            "wait-controller", "wait-navigations 1",
            f"page-post-string {big}",
            call("after", "app|version"),
            "wait-host-posts 2", "close-window",
        ], url="")
        self.assert_clean_run(result, log)
        got = replies(log)
        self.assertEqual(got["big"], {"reply": "big", "ok": False,
                                      "error": f"bridge message is larger than {limit} bytes"})
        self.assertEqual(got["after"], {"reply": "after", "ok": True, "value": "0.1.0"})

    def test_malformed_messages_are_answered_and_the_bridge_keeps_working(self):
        cases = [
            ("m1", "42", "bridge message must be a JSON object"),
            ("m2", "not json", "bridge message is not valid JSON"),
            ("m3", "{}", 'bridge message has no "command"'),
            ("m4", '{"command":1}', 'bridge message "command" must be a string'),
            ("m5", '{"command":"app|version","args":[]}', 'bridge message "args" must be a JSON object'),
            ("m6", '{"command":"app|version","command":"window|title"}', "repeats"),
        ]
        script = ["wait-controller", "wait-navigations 1"]
        script += [f"page-post-string {id_}:{text}" for id_, text, _ in cases]
        # Without a call id nobody could be answered; a message that is not a text was not
        # posted by the page script.
        script += ["page-post-string no call id", 'page-post-json {"command":"app|version"}',
                   call("ok", "app|version"), f"wait-host-posts {len(cases) + 1}",
                   "wait-ms 200", "close-window"]
        result, log = self.run_orvela(script, url="inicio")
        self.assert_clean_run(result, log)
        got = replies(log)
        self.assertEqual(len(got), len(cases) + 1, got)
        for id_, _, says in cases:
            with self.subTest(id_):
                self.assertFalse(got[id_]["ok"])
                self.assertIn(says, got[id_]["error"])
        self.assertEqual(got["ok"], {"reply": "ok", "ok": True, "value": "0.1.0"})

    def test_the_web_view_follows_the_client_area_and_takes_the_focus(self):
        result, log = self.run_orvela([
            "wait-controller", "wait-navigations 1",
            "record-view",
            "resize 900 700", "wait-ms 300",
            "record-view",
            "close-window",
        ], url="inicio")
        self.assert_clean_run(result, log)
        before, after = events(log, "view")
        self.assertEqual(before["bounds"], [0, 0, 1280, 820])
        self.assertEqual(before["parent_client"], [0, 0, 1280, 820])
        self.assertNotEqual(after["parent_client"], before["parent_client"])
        self.assertEqual(after["bounds"], after["parent_client"])
        self.assertEqual(after["view_window"], after["parent_client"])
        self.assertTrue(after["visible"])
        self.assertTrue(before["focused"])

    def test_only_what_the_app_cannot_show_leaves_it(self):
        # A recorder registered for each scheme in the prefix. Mail and telephone go on the
        # user's press; another application's scheme with no press of the user's starts nothing.
        opened = {}
        for scheme in ("mailto", "tel", "orvelaone"):
            opened[scheme] = os.path.join(self.session.root, f"opened-{scheme}.txt")
            key = f"HKLM\\Software\\Classes\\{scheme}"
            self.session.reg("add", key, "/ve", "/d", f"URL:{scheme}", "/f")
            self.session.reg("add", key, "/v", "URL Protocol", "/d", "", "/f")
            self.session.reg("add", key + r"\shell\open\command", "/ve", "/d",
                             f"cmd /c echo %1>{win_path(opened[scheme])}", "/f")
        result, log = self.run_orvela([
            "wait-controller", "wait-navigations 1",
            "page-click 1 navigate mailto:first@example.com", "wait-navigations 2",
            # A later press: one application starts per press.
            "page-click 1 new-window tel:+5511second", "wait-ms 300",
            "new-window orvelaone:third",
            "wait-ms 300",
            "process-failed 1", "wait-navigations 3",
            "process-failed 1", "wait-ms 300",
            "close-window",
        ], url=REMOTE)
        self.assert_clean_run(result, log)
        # The navigation to another application's scheme went no further in the web view.
        own = [e for e in events(log, "navigation-completed") if not e["runtime_popup"]]
        self.assertEqual([e["success"] for e in own], [True, False, True])
        committed = [e for e in events(log, "committed") if not e["runtime_popup"]]
        # The page's process went: the runtime's error page, then the host's one reload.
        self.assertEqual([(e["uri"], e["error_page"]) for e in committed],
                         [(REMOTE, False), (REMOTE, True), (REMOTE, False), (REMOTE, True)])
        windows = [(e["uri"], e["handled"], e["popup"]) for e in events(log, "new-window")]
        self.assertEqual(windows, [("tel:+5511second", True, False),
                                   ("orvelaone:third", True, False)])
        # The page's process went twice within a minute: loaded again by itself only once.
        self.assertEqual([e["uri"] for e in events(log, "reload")], [REMOTE])
        for scheme, address in (("mailto", "mailto:first@example.com"),
                                ("tel", "tel:+5511second")):
            with self.subTest(scheme):
                deadline = time.monotonic() + 15
                text = ""
                while time.monotonic() < deadline and not text.strip():
                    if os.path.exists(opened[scheme]):
                        text = Path(opened[scheme]).read_text(errors="replace")
                    time.sleep(0.1)
                self.assertEqual(text.strip(), address)
        self.assertFalse(os.path.exists(opened["orvelaone"]))

    def test_start_up_failures_end_with_one_line(self):
        cases = [
            ("the export refuses", ["env-call-result 0x80004005"],
             f"the WebView2 runtime {VERSION} cannot create its environment (HRESULT 0x80004005)"),
            ("the environment fails", ["env-result 0x80070005"],
             "the WebView2 environment cannot be created (HRESULT 0x80070005)"),
            ("the controller fails", ["controller-result 0x80004005"],
             "the WebView2 controller cannot be made (HRESULT 0x80004005)"),
        ]
        for name, directives, description in cases:
            with self.subTest(name):
                result, log = self.run_orvela(directives + ["wait-navigations 1",
                                                            "close-window"])
                self.assertNotEqual(result.returncode, 0)
                self.assertEqual(result.stderr.splitlines(), [FAILURE + description])
                self.assertEqual(events(log, "exit")[0]["live"], 0)
                self.assertEqual(events(log, "misuse"), [])
                self.assertEqual(events(log, "navigate"), [])  # no page was opened
        # The profile's folder cannot be made: a file is in its place.
        folder = self.local_app_data + "\\br.com.orvela.app"
        unix = self.session.run(["winepath", "-u", folder]).stdout.strip()
        shutil.rmtree(unix, ignore_errors=True)
        Path(unix).write_text("not a folder")
        try:
            result, log = self.run_orvela(["wait-navigations 1", "close-window"])
        finally:
            os.remove(unix)
        self.assertNotEqual(result.returncode, 0)
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith(FAILURE + f"cannot create the folder {folder}: "),
                        lines[0])
        self.assertTrue(lines[0].endswith("(error 183)"), lines[0])  # ERROR_ALREADY_EXISTS
        self.assertEqual(events(log, "create-environment"), [])  # the engine was never asked


if __name__ == "__main__":
    unittest.main()
