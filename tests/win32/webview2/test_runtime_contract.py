"""orvela.exe against the stand-in engine where the runtime's documented behaviour leaves the host
no room for bets: completions in either order, options read late, a controller that is still
pending when the window goes, the runtime's version, navigations without a gesture, redirects,
error pages, reloads, same-document changes, settings per document, process failures, the
runtime's own pop-ups, the scheme registration and the response streams.

Environment: ORVELA_EXE, WEBVIEW2_STANDIN (see standin_program.py).
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from standin_program import (FAILURE, VERSION, ProgramCase, events, invoke,  # noqa: E402
                             page_results)

E_ABORT = "0x80004004"


class RuntimeContract(ProgramCase):
    def test_the_environment_may_complete_in_either_order(self):
        # Later on the loop, before the creating call returns, and with the options read only
        # after the call returned: each time a working window, and no window before the runtime.
        for name, directives in (("later", []), ("at once", ["env-complete-at-once"]),
                                 ("options read late", ["options-read-late"])):
            with self.subTest(name):
                result, log = self.run_orvela(directives + [
                    "wait-controller", "wait-navigations 1",
                    invoke("version", "app|version"),
                    "wait-page-results 1",
                    "close-window",
                ], url="")
                self.assert_clean_run(result, log)
                self.assertEqual(result.stderr, "")
                self.assertEqual(page_results(log)["version"], (True, "0.1.0"))
                created = events(log, "create-environment")
                self.assertEqual(len(created), 1)
                self.assertEqual(created[0]["visible_windows"], 0)
                completed = events(log, "environment-completed")
                self.assertEqual([e["before_return"] for e in completed],
                                 ["env-complete-at-once" in directives])
                self.assertEqual(events(log, "environment-options")[0]["schemes"],
                                 [{"name": "orvela", "secure": True, "authority": True,
                                   "origins": ["orvela://localhost"]}])

    def test_closing_the_window_while_the_controller_is_pending_ends_quietly(self):
        result, log = self.run_orvela(["hold-controller", "wait-ms 300", "close-window",
                                       "wait-ms 5000"], url="")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        completed = events(log, "controller-completed")
        self.assertEqual([(e["result"], e["in_destroy_window"]) for e in completed],
                         [(E_ABORT, True)])
        self.assertEqual(events(log, "misuse"), [])
        self.assertEqual(events(log, "exit")[0]["live"], 0, events(log, "exit")[0]["kinds"])

    def test_a_runtime_too_old_for_custom_schemes_is_refused_by_its_version(self):
        # The last runtime before custom schemes; nothing of it is loaded.
        old = "110.0.1587.39"
        self.install_runtime(old)
        try:
            result, log = self.run_orvela(["wait-navigations 1", "close-window"], url="")
        finally:
            self.install_runtime(VERSION)
        self.assertNotEqual(result.returncode, 0)
        self.assertEqual(result.stderr.splitlines(), [
            FAILURE + f"the WebView2 Runtime {old} is too old; version 110.0.1587.40 or later "
            "is needed"])
        self.assertEqual(log, [])


if __name__ == "__main__":
    unittest.main()
