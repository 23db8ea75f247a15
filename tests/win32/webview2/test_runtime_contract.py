"""orvela.exe against the stand-in engine where the runtime's documented behaviour leaves the host
no room for bets: completions in either order, options read late, a controller that is still
pending when the window goes, the runtime's version, navigations without a gesture, redirects,
error pages, reloads, same-document changes, settings per document, process failures, the
runtime's own pop-ups, the scheme registration and the response streams.

Environment: ORVELA_EXE, WEBVIEW2_STANDIN (see standin_program.py).
"""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from catalogue import refusal  # noqa: E402
from standin_program import (FAILURE, REMOTE, ROOT, VERSION, ProgramCase, events,  # noqa: E402
                             invoke, page_results, replies)

E_ABORT = "0x80004004"


class RuntimeContract(ProgramCase):
    def test_the_environment_may_complete_in_either_order(self):
        # Later on the loop, before the creating call returns, with the options read only after
        # the call returned, with only some of them read, and with the page script ready only
        # long after it was added: each time a working window (its first document has the page
        # script), no window before the runtime, and the options the runtime read (whenever it
        # read them) are the ones the host set.
        wanted = {"given": True, "options": True, "additional_browser_arguments": "",
                  "language": "", "target_compatible_browser_version": "",
                  "allow_single_sign_on": False, "get_custom_scheme_registrations": "0x00000000",
                  "options4": True,
                  "schemes": [{"name": "orvela", "secure": True, "authority": True,
                               "origins": ["orvela://localhost"]}]}
        base = ("additional_browser_arguments", "language", "target_compatible_browser_version",
                "allow_single_sign_on")
        for name, directives in (("later", []), ("at once", ["env-complete-at-once"]),
                                 ("options read late", ["options-read-late"]),
                                 ("only the schemes read, late",
                                  ["options-read-late", "options-read-partly"]),
                                 ("the page script's addition completing late",
                                  ["scripts-added-late"])):
            with self.subTest(name):
                result, log = self.run_orvela(directives + [
                    "wait-controller", "wait-navigations 1",
                    invoke("version", "app|version"),
                    "page-eval origin [self.origin, window.isSecureContext]",
                    "wait-page-results 2",
                    "close-window",
                ], url="")
                self.assert_clean_run(result, log)
                self.assertEqual(result.stderr, "")
                got = page_results(log)
                self.assertEqual(got["version"], (True, "0.1.0"))
                self.assertEqual(got["origin"], (True, ["orvela://localhost", True]))
                created = events(log, "create-environment")
                self.assertEqual(len(created), 1)
                self.assertEqual(created[0]["visible_windows"], 0)
                completed = events(log, "environment-completed")
                self.assertEqual([e["before_return"] for e in completed],
                                 ["env-complete-at-once" in directives])
                read = [{k: v for k, v in e.items() if k != "ev"}
                        for e in events(log, "environment-options")]
                expected = {k: v for k, v in wanted.items()
                            if not ("options-read-partly" in directives and k in base)}
                self.assertEqual(read, [expected])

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

    def test_no_redirect_leads_to_the_local_origin(self):
        # From the local page itself and from a remote one: the redirect's NavigationStarting
        # (IsRedirected TRUE) is cancelled; a redirect between web addresses goes on.
        result, log = self.run_orvela([
            "wait-controller", "wait-navigations 1",
            f"redirect https://a.example/ {ROOT}", "wait-navigations 2",
            f"redirect https://a.example/ {REMOTE}", f"wait-committed {REMOTE}",
            f"redirect https://b.example/ {ROOT}", "wait-navigations 4",
            invoke("after", "app|version"), "wait-page-results 1",
            "close-window",
        ], url="")
        self.assert_clean_run(result, log)
        self.assertEqual([e["uri"] for e in events(log, "committed")], [ROOT, REMOTE])
        self.assertEqual([e["success"] for e in events(log, "navigation-completed")],
                         [True, False, True, False])
        self.assertEqual(page_results(log)["after"], (False, refusal("app|version")))

    def test_an_error_page_is_never_the_local_page(self):
        # The local page goes to a server that cannot be reached: the runtime's error page
        # (IsErrorPage) shows at that address, and a late post of the local document is refused.
        result, log = self.run_orvela([
            "wait-controller", "wait-navigations 1",
            "navigate-unreachable https://down.example/", "wait-navigations 2",
            f"page-post-string-from {ROOT} late:" + json.dumps({"command": "app|version"}),
            "wait-host-posts 1",
            "close-window",
        ], url="")
        self.assert_clean_run(result, log)
        committed = events(log, "committed")
        self.assertEqual([(e["uri"], e["error_page"], len(e["scripts"])) for e in committed],
                         [(ROOT, False, 1), ("https://down.example/", True, 0)])
        self.assertFalse(events(log, "navigation-completed")[1]["success"])
        self.assertEqual(replies(log)["late"]["error"], refusal("app|version"))

    def test_listeners_belong_to_the_document_not_to_its_address(self):
        # The same document under another address (IsNewDocument FALSE) keeps its listener,
        # whichever way the address changed: the History API gives only SourceChanged, a
        # fragment also NavigationStarting and NavigationCompleted, never ContentLoading. A
        # reload (no SourceChanged at all) makes a new document: the old listener is gone, so an
        # event for it must not reach the new document's callback of the same key.
        changes = (
            # (tag, step, the address after it, navigations completed by then)
            ("push", 'page-eval push history.pushState(null, "", "/conta")',
             "orvela://localhost/conta", 1),
            ("replace", 'page-eval replace history.replaceState({n: 1}, "", "/conta/dados")',
             "orvela://localhost/conta/dados", 1),
            ("hash", 'page-eval hash location.hash = "#/ajustes"',
             "orvela://localhost/conta/dados#/ajustes", 2),
            ("link", "fragment orvela://localhost/conta/dados#topo",
             "orvela://localhost/conta/dados#topo", 3),
            ("step", "same-document orvela://localhost/#/settings",
             "orvela://localhost/#/settings", 3),
        )
        listen = ("page-eval listen window.__orvela_host__.listen('ping', "
                  "function (e) { window.pings = (window.pings || []).concat([e.payload]); })")
        emit = 'window.__orvela_host__.invoke("event|emit", {event: "ping", payload: %d})'
        script = ["wait-controller", "wait-navigations 1", listen, "wait-page-results 1"]
        results = 1
        for number, (tag, step, address, navigations) in enumerate(changes, start=1):
            results += 2 if step.startswith("page-eval") else 1
            script += [step, f"wait-committed {address}", f"wait-navigations {navigations}",
                       f"page-eval emit-{tag} {emit % number}", f"wait-page-results {results}",
                       f"page-eval pings-{tag} [location.href, window.pings]",
                       f"wait-page-results {results + 1}"]
            results += 1
        script += [
            "process-failed 1", "wait-navigations 4",
            "page-eval pong window.__orvela_host__.listen('pong', "
            "function (e) { window.pongs = (window.pongs || []).concat([e.payload]); })",
            f"wait-page-results {results + 1}",
            f"page-eval emit-gone {emit % 99}", f"wait-page-results {results + 2}",
            "page-eval pongs window.pongs", f"wait-page-results {results + 3}",
            "close-window",
        ]
        result, log = self.run_orvela(script, url="")
        self.assert_clean_run(result, log)
        got = page_results(log)
        for number, (tag, _, address, _) in enumerate(changes, start=1):
            with self.subTest(tag):
                self.assertEqual(got[f"pings-{tag}"], (True, [address, list(range(1, number + 1))]))
        self.assertEqual(got["emit-gone"], (True, None))
        self.assertEqual(got["pongs"], (True, None))
        # One document throughout, then the reload's error page.
        self.assertEqual([(e["uri"], e["error_page"]) for e in events(log, "committed")],
                         [(ROOT, False), ("orvela://localhost/#/settings", True),
                          ("orvela://localhost/#/settings", False)])
        self.assertEqual([(e["uri"], e["how"]) for e in events(log, "same-document")],
                         [(c[2], h) for c, h in zip(changes, ("push", "replace", "fragment",
                                                             "fragment", "push"))])
        # Fragments asked the host first; the History API did not.
        starting = [e["uri"] for e in events(log, "navigation-starting")]
        self.assertEqual(starting[1:3], [changes[2][2], changes[3][2]])
        # The reload raised no SourceChanged: only the first document's was a new one.
        self.assertEqual([e["new_document"] for e in events(log, "source-changed")],
                         [True] + [False] * len(changes))

    def test_the_first_document_has_the_hosts_settings(self):
        # Settings take effect at the next document: the first one must already have the host's.
        result, log = self.run_orvela(["wait-controller", "wait-navigations 1", "close-window"],
                                      url="")
        self.assert_clean_run(result, log)
        first = events(log, "committed")[0]["settings"]
        self.assertFalse(first["AreDevToolsEnabled"])
        self.assertFalse(first["AreHostObjectsAllowed"])
        self.assertTrue(first["IsWebMessageEnabled"])

    def test_after_the_browser_process_went_the_host_ends_cleanly(self):
        result, log = self.run_orvela([
            "wait-controller", "wait-navigations 1",
            "process-failed 0", "wait-ms 300",
            "close-window",
        ], url="")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(len(events(log, "process-failed")), 1)
        self.assertEqual(events(log, "misuse"), [])
        self.assertEqual(events(log, "exit")[0]["live"], 0, events(log, "exit")[0]["kinds"])

    def test_the_runtime_never_opens_a_window_of_its_own(self):
        # The runtime opens a pop-up of its own (none of the host's handlers, filters or script;
        # see test_webview2) for a request the host neither handles nor gives a web view. Every
        # way a page asks for a window ends in one or the other: a window of ours, or handled.
        ready = ["wait-controller", "wait-navigations 1"]
        held = ["wait-ms 200", "complete-controller"] + ready
        page = REMOTE + "janela"
        cases = (
            # (name, directives, steps, windows of ours at the end, (uri, handled, new window))
            ("a script's pop-up of another site", [],
             ready + ["script-new-window https://other.example/", "wait-ms 300"], 1,
             [("https://other.example/", True, False)]),
            # With no press of the user's on the page, not even the platform's own.
            ("a script's pop-up of the platform", [],
             ready + [f"script-new-window {page}", "wait-ms 300"], 1, [(page, True, False)]),
            ("a link with a target", [], ready + [f"page-click 1 new-window {page}",
                                              f"wait-committed {page}"], 2, [(page, False, True)]),
            ("about:blank", [], ready + ["page-click 1 new-window about:blank", "wait-committed about:blank"],
             2, [("about:blank", False, True)]),
            ("the local origin asked for by a remote page", [],
             ready + [f"new-window {ROOT}", "wait-ms 300"], 1, [(ROOT, True, False)]),
            ("one while the host's deferral of another is pending", ["hold-controller"],
             # One click, two window.open: the second asks while the first is pending.
             held + [f"page-click 2 new-window {page}", "wait-pending-controller",
                     "wait-ms 300", "complete-controller", f"wait-committed {page}",
                     "wait-views 3"], 3, [(page, False, True), (page, False, True)]),
            ("one whose window is closed while its deferral is pending", ["hold-controller"],
             held + [f"page-click 1 new-window {page}", "wait-pending-controller",
                     "close-pending-window",
                     "wait-ms 500"], 1, [(page, True, False)]),
            ("one past the press's budget", [],
             ready + [f"page-click 3 new-window {page}", "wait-views 3", "wait-ms 300"], 3,
             [(page, False, True), (page, False, True), (page, True, False)]),
        )
        for name, directives, steps, windows, asked in cases:
            with self.subTest(name):
                # The newest window first, the main window last.
                closing = []
                for left in range(windows - 1, -1, -1):
                    closing += ["close-window", f"wait-views {left}" if left else "wait-ms 300"]
                result, log = self.run_orvela(directives + steps + closing, url=REMOTE)
                self.assertEqual(result.returncode, 0, result.stderr)
                for bad in ("misuse", "script-timeout", "script-error", "runtime-popup"):
                    self.assertEqual(events(log, bad), [], bad)
                self.assertEqual(events(log, "exit")[0]["live"], 0, events(log, "exit")[0]["kinds"])
                self.assertEqual(sorted((e["uri"], e["handled"], e["new_window"])
                                        for e in events(log, "new-window")), asked)
                self.assertEqual(len(events(log, "close")), windows)

    def test_a_pop_up_of_the_local_page_is_served_in_its_new_contents(self):
        # The web view given as the new window gets new web contents: what listens to its
        # requests must be added after put_NewWindow, or the pop-up's local page is never served.
        result, log = self.run_orvela([
            "wait-controller", "wait-navigations 1",
            f"page-click 1 new-window {ROOT}", f"wait-committed {ROOT}", "wait-navigations 2",
            invoke("popup", "app|version"), "wait-page-results 1",
            "close-window", "wait-views 1", "close-window",
        ], url="")
        self.assertEqual(result.returncode, 0, result.stderr)
        for bad in ("misuse", "script-timeout", "script-error", "runtime-popup"):
            self.assertEqual(events(log, bad), [], bad)
        self.assertEqual([(e["uri"], e["handled"], e["new_window"])
                          for e in events(log, "new-window")], [(ROOT, False, True)])
        self.assertEqual([(e["uri"], e.get("status")) for e in events(log, "response")],
                         [(ROOT, 200), (ROOT, 200)])
        self.assertEqual([(e["uri"], e["error_page"], len(e["scripts"]))
                          for e in events(log, "committed")], [(ROOT, False, 1), (ROOT, False, 1)])
        # The pop-up's bridge answers (a window that is not the main one has no grant for it).
        self.assertEqual(page_results(log)["popup"], (False, refusal("app|version")))

    def test_the_scheme_registration_is_what_the_runtime_enforces(self):
        # The local page is a secure context with a tuple origin; a remote page's fetch of the
        # local origin is stopped by the runtime (not in AllowedOrigins), the local page's own
        # fetch goes through to the host.
        result, log = self.run_orvela([
            "wait-controller", "wait-navigations 1",
            "page-eval secure window.isSecureContext", "page-eval origin self.origin",
            "wait-page-results 2",
            "fetch 8 orvela://localhost/offline.js", "wait-responses 2",
            f"navigate {REMOTE}", f"wait-committed {REMOTE}",
            "fetch 8 orvela://localhost/offline.js", "wait-responses 3",
            "close-window",
        ], url="")
        self.assert_clean_run(result, log)
        got = page_results(log)
        self.assertEqual(got["secure"], (True, True))
        self.assertEqual(got["origin"], (True, "orvela://localhost"))
        answers = [(e.get("status"), e["answered"]) for e in events(log, "response")]
        self.assertEqual(answers, [(200, True), (200, True), (None, False)])
        self.assertEqual([e["origin"] for e in events(log, "request-blocked")],
                         ["https://example.com"])

    def test_cross_origin_frames_reach_the_guard_where_the_runtime_allows(self):
        # A cross-origin frame of a remote page asks for the local origin: a runtime with the
        # filter of request source kinds lets the host refuse it (403); an older one never
        # raises the request, and the host falls back to the older filter.
        for name, directives, source_kinds, status in (
                ("with source kinds", [], 7, 403),
                ("older runtime", ["no-source-kind-filters"], -1, None)):
            with self.subTest(name):
                result, log = self.run_orvela(directives + [
                    "wait-controller", "wait-navigations 1",
                    "frame-fetch https://ads.example/frame 6 orvela://localhost/offline.js",
                    "wait-responses 1",
                    "close-window",
                ], url=REMOTE)
                self.assert_clean_run(result, log)
                self.assertEqual([e["source_kinds"] for e in events(log, "filter-added")],
                                 [source_kinds])
                self.assertEqual(events(log, "response")[-1].get("status"), status)


class Gestures(ProgramCase):
    """A session of its own: after Wine has started a scheme's handler, the next program in the
    same prefix waits seconds for Wine's desktop process."""

    def test_only_a_gesture_starts_another_application(self):
        # A script, a timer and a meta refresh navigate without the user (IsUserInitiated FALSE):
        # nothing is launched; a link the user clicks (a real press) is handed to the handler.
        by_script = self.register_scheme_recorder("mailto")
        by_user = self.register_scheme_recorder("tel")
        result, log = self.run_orvela([
            "wait-controller", "wait-navigations 1",
            "navigate-by script mailto:script@example.com", "wait-navigations 2",
            "navigate-by timer mailto:timer@example.com", "wait-navigations 3",
            "navigate-by refresh mailto:refresh@example.com", "wait-navigations 4",
            "script-new-window mailto:popup@example.com", "wait-ms 300",
            "page-click 1 navigate tel:+5511click", "wait-navigations 5",
            "wait-ms 500",
            "close-window",
        ], url=REMOTE)
        self.assert_clean_run(result, log)
        self.assertEqual(by_user(15), "tel:+5511click")
        self.assertEqual(by_script(1), "")
        starting = [(e["uri"], e["user_initiated"]) for e in events(log, "navigation-starting")]
        self.assertEqual(starting[1:], [("mailto:script@example.com", False),
                                        ("mailto:timer@example.com", False),
                                        ("mailto:refresh@example.com", False),
                                        ("tel:+5511click", True)])
        # Every one of them stayed out of the web view.
        own = [e for e in events(log, "navigation-completed") if not e["runtime_popup"]]
        self.assertEqual([e["success"] for e in own], [True, False, False, False, False])
        self.assertEqual([(e["uri"], e["handled"]) for e in events(log, "new-window")],
                         [("mailto:popup@example.com", True)])

    def test_a_pop_up_of_another_site_goes_to_the_browser_never_to_the_runtime(self):
        # The user's pop-up of another site: handled, and given to the default browser (a
        # recorder registered for https); the runtime opens nothing.
        browser = self.register_scheme_recorder("https")
        other = "https://outro.example/pagina"
        result, log = self.run_orvela([
            "wait-controller", "wait-navigations 1",
            f"page-click 1 new-window {other}", "wait-ms 500",
            "close-window",
        ], url=REMOTE)
        self.assert_clean_run(result, log)
        self.assertEqual(browser(15), other)
        self.assertEqual([(e["uri"], e["handled"], e["new_window"])
                          for e in events(log, "new-window")], [(other, True, False)])
        self.assertEqual(events(log, "runtime-popup"), [])


if __name__ == "__main__":
    unittest.main()
