"""The shell on Win32 + WebView2, orvela.exe on the stand-in engine under Wine: the offline route,
a page whose process or whose whole engine went, and the bars that say so. Read from outside: the
stand-in's log of what crossed the engine's boundary, the loopback server's log, and the host's
windows as Win32 reports them (class, text, rectangle, focus); clicks and keys are real input.

Environment: ORVELA_EXE (orvela.exe of the windows preset), WEBVIEW2_STANDIN (the stand-in DLL).
"""

import json
import os
import sys
import unittest
from pathlib import Path

from orvela_wine import ROOT, OrvelaCase, events

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "support"))
from shell_support import Platform, free_port  # noqa: E402

CASES = Path(__file__).resolve().parents[2] / "shell" / "cases"
REMOTE = "https://example.com/"
RELOADING = "Esta página parou de funcionar. Carregando a página de novo…"
AGAIN = ("Esta página parou de funcionar. Ela parou de novo logo depois de carregar. "
         "Você pode tentar mais uma vez.")
RELOADED = "A página parou de funcionar e foi carregada de novo."
CANNOT = "Esta página parou de funcionar. Não foi possível carregar a página de novo."


def committed(log):
    return [e["uri"] for e in events(log, "committed")]


class OfflineRoute(OrvelaCase):
    def test_offline_page_stands_in_for_an_unreachable_address(self):
        table = json.loads((CASES / "offline_failures.json").read_text())["cases"]
        for case in table:
            address = case["address"].format(closed=free_port())
            with self.subTest(case["name"]):
                result, log = self.run_orvela([
                    "wait-controller", f"wait-committed {ROOT}", "wait-ms 200", "close-window",
                ], url=address)
                self.assert_clean_run(result, log)
                failed = events(log, "navigation-completed")[0]
                self.assertFalse(failed["success"])
                self.assertEqual(committed(log), [ROOT] if case["offline"] else [address])
                self.assertEqual([e["uri"] for e in events(log, "navigate")], [address, ROOT])

    def test_the_retry_opens_the_failed_address_once_until_it_loads(self):
        port = free_port()
        address = f"http://127.0.0.1:{port}/inicio?a=1"
        run = self.start([
            "wait-controller", f"wait-committed {ROOT}",
            # The offline page reloads itself (its timer, its button): one attempt each time.
            f"navigate {ROOT}", "wait-navigations 4", f"wait-committed {ROOT}",
            "mark still-offline", "wait-ms 1500",
            f"navigate {ROOT}", f"wait-committed {address}",
            "wait-ms 200", "close-window",
        ], url=address)
        run.wait_mark("still-offline")
        server = Platform(port=port)
        self.addCleanup(server.close)
        result, log = run.finish()
        self.assert_clean_run(result, log)
        self.assertEqual(server.paths(), ["/inicio?a=1"])
        self.assertEqual(committed(log), [ROOT, ROOT, address])
        # Every attempt at the address is the host's own navigation, never a loop.
        attempts = [e for e in events(log, "fetch") if e["uri"] == address]
        self.assertEqual([e.get("status", e.get("error")) for e in attempts],
                         ["cannot connect", "cannot connect", 200])

    def test_a_server_that_answers_or_a_refused_certificate_stays_the_engines(self):
        server = Platform(routes={"/erro": (500, "<p>falhou</p>")})
        self.addCleanup(server.close)
        address = server.url + "/erro"
        result, log = self.run_orvela([
            "wait-controller", f"wait-committed {address}",
            "fail-next-document 5", f"navigate {REMOTE}", "wait-navigations 2", "wait-ms 300",
            "close-window",
        ], url=address)
        self.assert_clean_run(result, log)
        self.assertEqual(server.paths(), ["/erro"])
        self.assertEqual(committed(log), [address])
        self.assertEqual([e["status"] for e in events(log, "navigation-completed")], [0, 5])
        self.assertNotIn(ROOT, [e["uri"] for e in events(log, "navigate")])


class PageGone(OrvelaCase):
    def test_the_page_loads_again_once_and_then_offers_a_button(self):
        run = self.start([
            "wait-controller", "wait-navigations 1", "record-view",
            "process-failed 1", "wait-navigations 2", f"wait-window {RELOADED}",
            "process-failed 1", f"wait-window {AGAIN}", "wait-ms 200",
            "record-windows", "record-view",
            f"click {'Recarregar'}", "wait-navigations 3", f"wait-no-window {AGAIN}",
            "wait-ms 200", "record-windows", "record-view", "close-window",
        ], url=REMOTE)
        result, log = run.finish()
        self.assert_clean_run(result, log)
        # Once by itself, once through the button; never in a loop.
        self.assertEqual([e["uri"] for e in events(log, "reload")], [REMOTE, REMOTE])
        self.assertEqual([e["text"] for e in events(log, "alert")][:3],
                         [RELOADING, RELOADED, AGAIN])
        before, during, after = events(log, "view")
        shown, gone = events(log, "windows")
        bars = self.bars(shown)
        self.assertEqual(len(bars), 1, bars)
        text, rect, buttons = bars[0]
        self.assertEqual(text, AGAIN)
        client = shown["client"]
        # Across the top of the window; the page starts where the bar ends.
        self.assertEqual((rect[0], rect[1], rect[2]), (0, 0, client[2]))
        self.assertGreater(rect[3], 10)
        self.assertEqual(during["bounds"], [0, rect[3], client[2], client[3]])
        self.assertEqual(during["view_window"], during["bounds"])
        self.assertEqual([(b, tab) for b, _, tab in buttons], [("Recarregar", True)])
        self.assertEqual(before["bounds"], client)
        # The button's bar went and the page has its room back.
        self.assertNotIn(AGAIN, [t for t, _, _ in self.bars(gone)])
        self.assertEqual(after["bounds"][1], sum(r[3] - r[1] for _, r, _ in self.bars(gone)))

    def test_a_browser_process_that_exits_gets_a_new_engine_and_the_page_again(self):
        result, log = self.run_orvela([
            "wait-controller", "wait-navigations 1",
            "process-failed 0", "wait-navigations 2", f"wait-window {RELOADED}",
            "record-view", "wait-ms 200", "close-window",
        ], url=REMOTE)
        self.assert_clean_run(result, log, closes=2)
        self.assertEqual(len(events(log, "create-environment")), 2)
        self.assertEqual([e["result"] for e in events(log, "controller-completed")],
                         ["0x00000000", "0x00000000"])
        self.assertEqual(events(log, "create-controller-refused"), [])
        self.assertEqual(committed(log), [REMOTE, REMOTE])
        # The new controller has the page's bounds and the page script again.
        view = events(log, "view")[0]
        self.assertEqual(view["bounds"], view["view_window"])
        self.assertEqual(len(events(log, "committed")[1]["scripts"]), 1)

    def test_an_engine_that_cannot_start_again_is_said_so(self):
        result, log = self.run_orvela([
            "env-result-after-exit 0x80004005",
            "wait-controller", "wait-navigations 1",
            "process-failed 0", f"wait-window {CANNOT}", "record-windows", "close-host",
        ], url=REMOTE)
        self.assertIsNotNone(result)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(events(log, "exit")[0]["live"], 0)
        bars = self.bars(events(log, "windows")[0])
        self.assertEqual([(t, [b for b, _, _ in buttons]) for t, _, buttons in bars],
                         [(CANNOT, ["Recarregar"])])


if __name__ == "__main__":
    unittest.main()
