"""The page script's WebView2 branch, run by a real JavaScript engine: orvela.exe on the stand-in
engine under Wine, the stand-in handing each committed document and its added scripts to the
page model (Node.js, tests/win32/standin/page_model.js), which gives them window.chrome.webview
as Microsoft documents it. Each call goes page → page script → postMessage → WebMessageReceived →
the host → PostWebMessageAsString → the "message" event → the page script → the promise, and
the test reads what the promise settled with.

Environment: ORVELA_EXE, WEBVIEW2_STANDIN (see standin_program.py).
"""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from catalogue import refusal  # noqa: E402
from standin_program import (REMOTE, ROOT, ProgramCase, events, invoke,  # noqa: E402
                             page_results)


class PageScript(ProgramCase):
    def test_calls_go_through_the_page_script_and_settle_their_promises(self):
        result, log = self.run_orvela([
            "wait-controller", "wait-navigations 1",
            invoke("version", "app|version"),
            invoke("identifier", "app|identifier"),
            invoke("title", "window|title"),
            invoke("unknown", "app|nothing"),
            invoke("refused", "webview|create_webview_window", {"label": "x"}),
            # A message the page script refuses itself: nothing reaches the host.
            "page-eval cyclic (() => { const a = {}; a.a = a; "
            "return window.__orvela_host__.invoke('app|version', a); })()",
            # The raw envelope of the test build: the host's whole answer.
            "page-eval raw window.__orvela_host__._post('{\"command\":\"app|version\"}')",
            "wait-page-results 7",
            "close-window",
        ], url="")
        self.assert_clean_run(result, log)
        got = page_results(log)
        self.assertEqual(got["version"], (True, "0.1.0"))
        self.assertEqual(got["identifier"], (True, "br.com.orvela.app"))
        self.assertEqual(got["title"], (True, "Orvela"))
        self.assertEqual(got["unknown"], (False, "Command app|nothing not found"))
        self.assertEqual(got["refused"], (False, refusal("webview|create_webview_window")))
        self.assertEqual(got["cyclic"],
                         (False, "bridge message cannot hold an object that contains itself"))
        self.assertEqual(got["raw"][0], True)
        self.assertEqual({k: v for k, v in got["raw"][1].items() if k != "reply"},
                         {"ok": True, "value": "0.1.0"})
        # Six calls crossed the channel (the cyclic one never did), each as a text whose call id
        # starts with the document's own random part.
        posts = events(log, "page-post")
        self.assertEqual(len(posts), 6)
        ids = [json.loads(p["json"]).split(":", 1)[0] for p in posts]
        self.assertEqual(len(set(ids)), 6)
        self.assertTrue(all(p["source"] == ROOT for p in posts))
        self.assertEqual([e["kind"] for e in events(log, "host-post")], ["string"] * 6)

    def test_a_remote_page_gets_refusals_through_its_promises(self):
        result, log = self.run_orvela([
            "wait-controller", "wait-navigations 1",
            invoke("version", "app|version"),
            invoke("title", "window|title"),
            "wait-page-results 2",
            "close-window",
        ], url=REMOTE)
        self.assert_clean_run(result, log)
        got = page_results(log)
        self.assertEqual(got["version"], (False, refusal("app|version")))
        self.assertEqual(got["title"], (False, refusal("window|title")))

    def test_each_document_runs_the_page_script_afresh(self):
        # The local page, the local page again, then a remote one: each document gets its own
        # script and its calls are judged by its own origin.
        result, log = self.run_orvela([
            "wait-controller", "wait-navigations 1",
            invoke("local1", "app|version"),
            "wait-page-results 1",
            "page-eval mark (window.mark = 1)",
            f"navigate {ROOT}", "wait-navigations 2",
            "page-eval mark2 typeof window.mark",
            invoke("local2", "app|version"),
            "wait-page-results 4",
            f"navigate {REMOTE}", f"wait-committed {REMOTE}",
            invoke("remote", "app|version"),
            "wait-page-results 5",
            "close-window",
        ], url="")
        self.assert_clean_run(result, log)
        got = page_results(log)
        self.assertEqual(got["local1"], (True, "0.1.0"))
        self.assertEqual(got["mark2"], (True, "undefined"))  # a fresh global
        self.assertEqual(got["local2"], (True, "0.1.0"))
        self.assertEqual(got["remote"], (False, refusal("app|version")))
        self.assertEqual(len(events(log, "committed")), 3)
        self.assertEqual(len(events(log, "page-model")), 1)

if __name__ == "__main__":
    unittest.main()
