"""The shell on Win32 + WebView2, orvela.exe on the stand-in engine under Wine: the offline route,
a page whose process or whose whole engine went, and the bars that say so. Read from outside: the
stand-in's log of what crossed the engine's boundary, the loopback server's log, and the host's
windows as Win32 reports them (class, text, rectangle, focus); clicks and keys are real input.

Environment: ORVELA_EXE (orvela.exe of the windows preset), WEBVIEW2_STANDIN (the stand-in DLL).
"""

import json
import os
import sys
import time
import unittest
from pathlib import Path

from orvela_wine import ROOT, OrvelaCase, PageModelCase, events, win_path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "support"))
from shell_support import Platform, free_port  # noqa: E402

CASES = Path(__file__).resolve().parents[2] / "shell" / "cases"
REMOTE = "https://example.com/"
# A page that died, as the table the GTK and the Win32 tests share says it: the title and the
# detail are one bar's text here.
CRASH = json.loads((CASES / "crash_recovery.json").read_text())
RELOADING = f"{CRASH['title']} {CRASH['steps'][0]['detail']}"
AGAIN = f"{CRASH['title']} {CRASH['steps'][1]['detail']}"
RELOADED = CRASH["steps"][0]["then"]
CANNOT = f"{CRASH['title']} {CRASH['engine'][1]['detail']}"


def committed(log):
    """The documents that committed, without the runtime's error pages for failed loads."""
    return [e["uri"] for e in events(log, "committed") if not e.get("error_page")]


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
        # The host tries the address itself first: the engine loads it only once it answers.
        self.assertEqual(server.seen(), [("HEAD", "/inicio?a=1"), ("GET", "/inicio?a=1")])
        self.assertEqual(committed(log), [ROOT, ROOT, address])
        self.assertEqual([e for e in events(log, "committed") if e.get("error_page")][1:], [])
        # Every load of the address is the host's own navigation, never a loop: the first, and
        # the one after the server answered.
        attempts = [e for e in events(log, "fetch") if e["uri"] == address]
        self.assertEqual([e.get("status", e.get("error")) for e in attempts],
                         ["cannot connect", 200])
        self.assertEqual([e["uri"] for e in events(log, "navigate")],
                         [address, ROOT, ROOT, address])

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

    def test_a_platform_that_does_not_answer_gives_way_to_the_offline_page(self):
        server = Platform()
        self.addCleanup(server.close)
        start, slow = server.url + "/inicio", server.url + "/lento"
        result, log = self.run_orvela([
            "wait-controller", f"wait-committed {start}",
            # The document's answer never comes (held before its commit).
            "hold-next-navigation", f"navigate {slow}", "wait-held", "mark held",
            "wait-ms 14000", f"wait-committed {ROOT}", "mark offline", "close-window",
        ], url=start)
        self.assert_clean_run(result, log)
        self.assertEqual(committed(log), [start, ROOT])
        marks = {e["text"]: i for i, e in enumerate(log) if e["ev"] == "mark"}
        # Not before the limit: nothing went to the offline page while the load was young.
        self.assertNotIn(ROOT, [e["uri"] for e in log[:marks["held"]] if e["ev"] == "navigate"])
        failed = [e for e in events(log, "navigation-failed") if e["uri"] == slow]
        self.assertEqual(len(failed), 1)


class PageGone(OrvelaCase):
    def test_the_steps_of_the_shared_table(self):
        script = ["wait-controller", "wait-navigations 1"]
        loads, shown, button = 1, None, None
        for n, step in enumerate(CRASH["steps"]):
            script.append(f"mark step {n}")
            if step["act"] == "end":
                script.append("process-failed 1")
            else:
                script += [f"click {button}", f"wait-no-window {shown}"]
            if step["loads"]:
                loads += 1
                script.append(f"wait-navigations {loads}")
                if "then" in step:
                    script.append(f"wait-window {step['then']}")
            else:
                shown, button = f"{CRASH['title']} {step['detail']}", step["button"]
                script += [f"wait-window {shown}", "wait-ms 500"]
            script += ["wait-ms 200", "record-windows"]
        result, log = self.run_orvela(script + ["close-window"], url=REMOTE)
        self.assert_clean_run(result, log)
        records = events(log, "windows")
        reloads = 0
        for step, record in zip(CRASH["steps"], records):
            with self.subTest(step["name"]):
                bars = {t: [b for b, _, _ in buttons] for t, _, buttons in self.bars(record)}
                if step["loads"]:
                    reloads += 1
                    self.assertNotIn(AGAIN, bars)
                    if "then" in step:
                        self.assertIn(step["then"], bars)
                else:
                    self.assertEqual(bars.get(f"{CRASH['title']} {step['detail']}"),
                                     [step["button"]])
        self.assertEqual(len(records), len(CRASH["steps"]))
        # Each load again is one reload of the page, never more.
        self.assertEqual([e["uri"] for e in events(log, "reload")], [REMOTE] * reloads)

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

    def test_the_bar_follows_the_displays_scale(self):
        script = ["wait-controller", "wait-navigations 1", "process-failed 1",
                  "wait-navigations 2", "process-failed 1", f"wait-window {AGAIN}",
                  "wait-ms 200", "record-windows", "record-view", "close-window"]
        heights = {}
        try:
            for dpi in (96, 192):
                self.session.reg("add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t",
                                 "REG_DWORD", "/d", str(dpi), "/f")
                result, log = self.run_orvela(script, url=REMOTE)
                self.assert_clean_run(result, log)
                text, rect, buttons = self.bars(events(log, "windows")[0])[0]
                self.assertEqual(text, AGAIN)
                # The page still starts where the bar ends.
                self.assertEqual(events(log, "view")[0]["bounds"][1], rect[3])
                heights[dpi] = (rect[3] - rect[1], buttons[0][1][3] - buttons[0][1][1])
        finally:
            self.session.reg("delete", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/f")
        # The system's font at twice the DPI: bar and button grow with it.
        for normal, double in zip(heights[96], heights[192]):
            self.assertGreaterEqual(double, 1.7 * normal, heights)
            self.assertLessEqual(double, 2.3 * normal, heights)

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
                         [(CANNOT, [CRASH["engine"][1]["button"]])])



def stand_in_keys(keys):
    """The shared table's key names as the stand-in's key step takes them."""
    return {"button 8": "xbutton1", "button 9": "xbutton2"}.get(keys, keys)


class Keys(OrvelaCase):
    def test_reload_zoom_and_history_keys(self):
        table = json.loads((CASES / "keys.json").read_text())
        server = Platform()
        self.addCleanup(server.close)
        a, b = server.url + "/a", server.url + "/b"
        script = ["wait-controller", "wait-navigations 1"]
        for n, case in enumerate(table["reload"]):
            script += [f"key {case['keys']}", f"wait-navigations {n + 2}"]
        for case in table["zoom"]:
            script += [f"key {stand_in_keys(case['keys'])}", "wait-ms 100", "record-view"]
        # Zoom is kept per site: the site's next page keeps it, another site's page has its own.
        done = 1 + len(table["reload"])
        script += ["key ctrl+minus", "wait-ms 100", f"navigate {b}", f"wait-committed {b}",
                   "record-view", f"navigate {REMOTE}", f"wait-committed {REMOTE}", "record-view",
                   f"navigate {a}", f"wait-committed {a}", "record-view"]
        done += 3
        for pair in table["history"]:
            script += [f"key {stand_in_keys(pair['back'])}", f"wait-committed {REMOTE}",
                       f"key {stand_in_keys(pair['forward'])}", f"wait-committed {a}"]
        script += ["wait-ms 200", "close-window"]
        result, log = self.run_orvela(script, url=a)
        self.assert_clean_run(result, log)
        # Every reload key asked the server again (then one visit, and each step forward).
        self.assertEqual(server.paths().count("/a"),
                         1 + len(table["reload"]) + 1 + len(table["history"]))
        views = events(log, "view")
        zooms = [round(v["zoom"], 3) for v in views]
        self.assertEqual(zooms[:len(table["zoom"])], [c["level"] for c in table["zoom"]])
        self.assertEqual(zooms[len(table["zoom"]):], [0.9, 1.0, 0.9])
        # The keys were ours: none left to the runtime's own browser keys.
        keys = events(log, "accelerator-key")
        self.assertTrue(keys)
        self.assertEqual([k for k in keys if not k["handled"]], [])
        history = committed(log)[-4:]
        self.assertEqual(history, [REMOTE, a, REMOTE, a])

    def test_ctrl_w_closes_an_in_app_window_and_never_the_main_one(self):
        page = REMOTE + "conta/entrar"
        result, log = self.run_orvela([
            "wait-controller", "wait-navigations 1", "record-top-level",
            f"page-click 1 new-window {page}", f"wait-committed {page}", "focus-view",
            "wait-focus page",
            "record-top-level", "key ctrl+w", "wait-ms 800", "record-top-level",
            # The pop-up went: the main window's view is the stand-in's current one again.
            f"wait-committed {REMOTE}", "focus-view", "wait-focus page",
            "key ctrl+w", "wait-ms 800", "record-top-level", "close-window",
        ], url=REMOTE)
        self.assert_clean_run(result, log, closes=2)
        self.assertEqual([e["visible"] for e in events(log, "top-level")], [1, 2, 1, 1])
        closing = [k for k in events(log, "accelerator-key") if k["key"] == ord("W")]
        self.assertEqual([(k["ctrl"], k["handled"]) for k in closing], [(True, True)] * 2)
        # The pop-up's controller closed with its window; main's only at the end.
        self.assertEqual(len(events(log, "create-controller")), 2)

    def test_ctrl_p_opens_the_print_dialog_where_the_runtime_has_one(self):
        # (runtime, print dialogs asked for, whether the key was ours)
        for name, directive, dialogs, ours in [
            ("with ICoreWebView2_16", [], [1], True),
            ("an older runtime keeps its own", ["no-source-kind-filters"], [], False),
        ]:
            with self.subTest(name):
                result, log = self.run_orvela(directive + [
                    "wait-controller", "wait-navigations 1", "focus-view", "wait-focus page",
                    "key ctrl+p", "wait-ms 300", "close-window",
                ], url=REMOTE)
                self.assert_clean_run(result, log)
                self.assertEqual([e["kind"] for e in events(log, "print-ui")], dialogs)
                self.assertTrue(all(e["document"] == REMOTE for e in events(log, "print-ui")))
                printing = [k for k in events(log, "accelerator-key") if k["key"] == ord("P")]
                self.assertEqual([(k["ctrl"], k["handled"]) for k in printing], [(True, ours)])

    def test_zoom_is_kept_per_site_across_runs_and_said_for_a_moment(self):
        server = Platform()
        self.addCleanup(server.close)
        a = server.url + "/a"
        stored = os.path.join(self.profile, "zoom.json")
        if os.path.exists(stored):
            os.remove(stored)
        result, log = self.run_orvela([
            "wait-controller", f"wait-committed {a}", "focus-view", "wait-focus page",
            "key ctrl+plus", "wait-window Zoom: 110 %", "key ctrl+plus",
            "wait-window Zoom: 125 %", "record-windows", "record-view",
            # The text goes by itself.
            "wait-no-window Zoom: 125 %", "record-windows", "close-window",
        ], url=a)
        self.assert_clean_run(result, log)
        shown, gone = events(log, "windows")
        self.assertEqual([t for t, _, _ in self.bars(shown)], ["Zoom: 125 %"])
        self.assertEqual(self.bars(gone), [])
        self.assertEqual(round(events(log, "view")[0]["zoom"], 3), 1.25)
        self.assertEqual(json.loads(Path(stored).read_bytes()),
                         {"version": 1, "sites": {server.url: 1.25}})
        # Started again: the site's page opens at its zoom, without the text; another site's not.
        result, log = self.run_orvela([
            "wait-controller", f"wait-committed {a}", "wait-ms 300", "record-view",
            f"navigate {REMOTE}", f"wait-committed {REMOTE}", "record-view", "close-window",
        ], url=a)
        self.assert_clean_run(result, log)
        self.assertEqual([round(v["zoom"], 3) for v in events(log, "view")], [1.25, 1.0])
        self.assertNotIn("Zoom: 125 %", [e["text"] for e in events(log, "alert")])


# A page with known matches of "contrato": the heading, one split over an inline element, one
# in capitals and the last paragraph's; none in the hidden paragraph, none split over two blocks.
FIND_PAGE = " ".join("""(() => {
  const add = (tag, ...parts) => {
    const e = document.createElement(tag); e.append(...parts); document.body.append(e); return e;
  };
  const bold = document.createElement('b'); bold.append('contr');
  add('h1', 'Contrato de serviço');
  add('p', 'O ', bold, 'ato vale por um ano.');
  add('p', 'Renovação do CONTRATO: automática.');
  add('p', 'contrato escondido').style.display = 'none';
  add('p', 'contr'); add('p', 'ato');
  add('p', 'Fim do contrato.');
  add('p', 'WANTED: a word the script itself uses.');
  return document.body.textContent;
})()""".split())
MARKS = " ".join("""(() => ({
  all: CSS.highlights.get('orvela-find') ? [...CSS.highlights.get('orvela-find')].map(String) : [],
  current: CSS.highlights.get('orvela-find-current')
    ? [...CSS.highlights.get('orvela-find-current')].map(String) : [],
  selected: getSelection().toString(),
  block: getSelection().rangeCount ? getSelection().getRangeAt(0).startContainer.parentElement
    .textContent : null,
  scrolled: document.scrolledTo ? document.scrolledTo.textContent : null,
  highlights: CSS.highlights.size, sheets: document.adoptedStyleSheets.length}))()""".split())


def typed(text):
    return [f"key {c}" for c in text]


class FindBar(PageModelCase):
    """Our find bar on Ctrl+F, searching a page the page model (Node.js) plays."""

    def find_bar(self, record):
        """(bar rect, {class: [(text, rect, tabstop, focused)]}) of the find bar, or None."""
        bars = [w for w in record["list"] if w["class"] == "OrvelaFindBar" and w["visible"]]
        if not bars:
            return None
        parts = {}
        for w in record["list"]:
            if w["parent_text"] == bars[0]["text"] and w["visible"]:
                parts.setdefault(w["class"].lower(), []).append(
                    (w["text"], w["rect"], w["tabstop"], w["focused"]))
        return bars[0]["rect"], parts

    def test_ctrl_f_counts_marks_steps_and_closes_our_own_bar(self):
        run = self.start([
            "wait-controller", f"wait-committed {REMOTE}", f"page-eval page {FIND_PAGE}",
            "wait-page-results 1", "focus-view", "wait-focus page", "record-view",
            "key ctrl+f", "wait-ms 300", "record-windows", "record-accessible",
            *typed("contrato"), "wait-window 1 de 4", "record-windows", "record-view",
            "record-accessible",
            # Enter the next, Shift+Enter the one before, past either end round again.
            "key enter", "wait-window 2 de 4", "key enter", "wait-window 3 de 4",
            f"page-eval marks {MARKS}", "wait-page-results 2",
            "key shift+enter", "wait-window 2 de 4", "key shift+enter", "wait-window 1 de 4",
            "key shift+enter", "wait-window 4 de 4", "record-windows",
            # The bar's keyboard: Tab through it and out to the page, F6 back into it.
            "key tab", "wait-focus Resultado anterior", "record-accessible",
            "key tab", "wait-focus Próximo resultado",
            "key enter", "wait-window 1 de 4",
            "key tab", "wait-focus Fechar a busca", "key tab", "wait-focus page",
            "key f6", "wait-focus contrato", "key f6", "wait-focus page", "key f6",
            "wait-focus contrato",
            # Escape closes it: the focus back in the page, the marks gone, the room given back.
            "key escape", "wait-focus page", "wait-ms 300", "record-windows", "record-view",
            f"page-eval closed {MARKS}", "wait-page-results 3",
            # Again: the query selected, so typing replaces it.
            "key ctrl+f", "wait-window 1 de 4", *typed("fim"), "wait-window 1 de 1",
            *typed("x"), "wait-window Nenhum resultado", "record-windows",
            # What the user types is only ever the query, whatever words it holds.
            "key ctrl+f", *[f"key shift+{c}" for c in "wanted"], "wait-window 1 de 1",
            # Another document: the text searched for again there.
            "key ctrl+f", *typed("fim"), "wait-window 1 de 1", f"navigate {REMOTE}outra",
            f"wait-committed {REMOTE}outra", "wait-window Nenhum resultado",
            # Escape in the page closes the bar too.
            "key f6", "wait-focus page", "key escape", "wait-ms 300", "record-windows",
            "close-window",
        ], url=REMOTE, extra_env=self.page.env())
        result, log = run.finish()
        self.assert_clean_run(result, log)
        self.assertEqual(events(log, "page-script-error"), [])
        views = events(log, "view")
        opened, counted, stepped, closed, again, escaped = events(log, "windows")
        client = opened["client"]
        # The bar takes the top of the window, the page the rest.
        rect, parts = self.find_bar(opened)
        self.assertEqual((rect[0], rect[1], rect[2]), (0, 0, client[2]))
        self.assertGreater(rect[3], 15)
        self.assertEqual(views[0]["bounds"], client)
        self.assertEqual(views[1]["bounds"], [0, rect[3], client[2], client[3]])
        self.assertEqual(opened["focus_class"].lower(), "edit")
        self.assertEqual([(t, tab) for t, _, tab, _ in parts["button"]],
                         [("Resultado anterior", True), ("Próximo resultado", True),
                          ("Fechar a busca", True)])
        self.assertEqual([(t, tab) for t, _, tab, _ in parts["edit"]], [("", True)])
        # In Tab and reading order: the entry's label (its name, as in a dialog), the entry, the
        # count, the buttons.
        children = [(w["class"].lower(), w["text"], w["visible"]) for w in opened["list"]
                    if w["parent_text"] == "Localizar na página"]
        self.assertEqual([c[:2] for c in children],
                         [("static", "Localizar na página"), ("edit", ""), ("static", ""),
                          ("button", "Resultado anterior"), ("button", "Próximo resultado"),
                          ("button", "Fechar a busca")])
        for shown in (opened, counted, stepped, again):
            _, p = self.find_bar(shown)
            for _, r, _, _ in [*p["edit"], *p["button"], *p["static"]]:
                self.assertTrue(0 <= r[0] < r[2] <= client[2] and 0 <= r[1] < r[3] <= rect[3], r)
        # The count "1 de 4" from the page; its place does not move as it changes.
        _, p1 = self.find_bar(counted)
        _, p4 = self.find_bar(stepped)
        self.assertEqual([t for t, *_ in p1["static"]], ["1 de 4"])
        self.assertEqual([t for t, *_ in p4["static"]], ["4 de 4"])
        self.assertEqual(p1["static"][0][1], p4["static"][0][1])
        self.assertEqual(p1["edit"][0][0], "contrato")
        # Every match marked, the third the current one, selected and scrolled to.
        results = {e["tag"]: e["value"] for e in events(log, "page-result")}
        marks = results["marks"]
        self.assertEqual(marks["all"], ["Contrato", "contrato", "CONTRATO", "contrato"])
        self.assertEqual(marks["current"], ["CONTRATO"])
        self.assertEqual(marks["selected"], "CONTRATO")
        self.assertEqual(marks["block"], "Renovação do CONTRATO: automática.")
        self.assertEqual(marks["scrolled"], "Renovação do CONTRATO: automática.")
        self.assertEqual((marks["highlights"], marks["sheets"]), (2, 1))
        self.assertEqual((results["closed"]["highlights"], results["closed"]["sheets"]), (0, 0))
        # Closed: no bar, the page has the whole window again.
        self.assertIsNone(self.find_bar(closed))
        self.assertEqual(views[2]["bounds"], client)
        _, typed_over = self.find_bar(again)
        self.assertEqual(typed_over["edit"][0][0], "fimx")
        self.assertEqual([t for t, *_ in typed_over["static"]], ["Nenhum resultado"])
        self.assertIsNone(self.find_bar(escaped))
        # What a screen reader hears (MSAA, as Wine's oleacc answers): the entry, a text field,
        # named by its label; a button by its name (Wine gives every button the client role,
        # so its role is not compared).
        accessible = events(log, "accessible")
        heard = [(a["class"].lower(), a["name"], a["role"]) for a in accessible]
        self.assertEqual(heard[0], ("edit", "Localizar na página", 42))
        self.assertEqual(heard[1], ("edit", "Localizar na página", 42))
        self.assertEqual(heard[2][:2], ("button", "Resultado anterior"))
        # The count describes the entry, as it is shown.
        self.assertEqual([a["description"] for a in accessible[:2]], ["", "1 de 4"])
        escapes = [k for k in events(log, "accelerator-key") if k["key"] == 0x1B]
        self.assertEqual([k["handled"] for k in escapes], [True])
        # Ctrl+F was ours every time: the runtime's find bar never opened.
        finds = [k for k in events(log, "accelerator-key") if k["key"] == ord("F") and k["ctrl"]]
        self.assertEqual([k["handled"] for k in finds], [True, True])

    def test_the_shared_tables_find_steps(self):
        script = ["wait-controller", f"wait-committed {REMOTE}", f"page-eval page {FIND_PAGE}",
                  "wait-page-results 1", "focus-view", "wait-focus page", "key ctrl+f",
                  *typed("contrato"), "wait-window " + BARS["find_count"].format(n=1, total=4)]
        for step in BARS["find_steps"]:
            count = BARS["find_count"].format(n=step["current"], total=4)
            script += [f"key {stand_in_key(step['keys'])}", f"wait-window {count}",
                       "record-windows"]
        script += [*typed("x"), f"wait-window {BARS['find_none']}", "record-windows"]
        result, log = self.start(script + ["close-window"], REMOTE, self.page.env()).finish()
        self.assert_clean_run(result, log)
        counts = [[t for t, *_ in self.find_bar(r)[1]["static"]] for r in events(log, "windows")]
        self.assertEqual(counts, [[BARS["find_count"].format(n=c["current"], total=4)]
                                  for c in BARS["find_steps"]] + [[BARS["find_none"]]])

    def test_f6_and_tab_go_page_find_bar_bars_and_back(self):
        steps = []
        # (keys, where the focus is then): forward, then backward, with Tab and with F6.
        for keys, focus in [("f6", "Recarregar"), ("f6", "page"), ("f6", "a"),
                            ("shift+f6", "page"), ("shift+f6", "Recarregar"), ("shift+f6", "a"),
                            ("tab", "Resultado anterior"), ("tab", "Próximo resultado"),
                            ("tab", "Fechar a busca"), ("tab", "Recarregar"), ("tab", "page"),
                            ("shift+tab", "Recarregar"), ("shift+tab", "Fechar a busca"),
                            ("shift+tab", "Próximo resultado")]:
            steps += [f"key {keys}", f"wait-focus {focus}", f"mark {keys} {focus}"]
        result, log = self.start([
            "wait-controller", "wait-navigations 1", "process-failed 1", "wait-navigations 2",
            "process-failed 1", f"wait-window {AGAIN}", "focus-view", "wait-focus page",
            "key ctrl+f", "key a", "wait-focus a", *steps, "close-window",
        ], REMOTE, self.page.env()).finish()
        self.assert_clean_run(result, log)
        self.assertEqual(len(events(log, "mark")), len(steps) // 3)

    def test_the_bar_follows_the_scale_and_fits_the_smallest_window(self):
        sizes = {}
        try:
            for dpi, narrow in ((96, False), (192, False), (96, True)):
                self.session.reg("add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t",
                                 "REG_DWORD", "/d", str(dpi), "/f")
                script = ["wait-controller", f"wait-committed {REMOTE}",
                          f"page-eval page {FIND_PAGE}", "wait-page-results 1"]
                if narrow:
                    script += ["resize 380 600", "wait-ms 300"]
                script += ["focus-view", "wait-focus page", "key ctrl+f", *typed("contrato"),
                           "wait-window 1 de 4", "record-windows", "record-view", "close-window"]
                result, log = self.start(script, REMOTE, self.page.env()).finish()
                self.assert_clean_run(result, log)
                record = events(log, "windows")[0]
                client = record["client"]
                rect, parts = self.find_bar(record)
                self.assertEqual(events(log, "view")[0]["bounds"][1], rect[3])
                controls = [*parts["edit"], *parts["static"], *parts["button"]]
                # Every control inside the bar and the window, none over another.
                boxes = sorted(r for _, r, _, _ in controls)
                for r in boxes:
                    self.assertTrue(0 <= r[0] < r[2] <= client[2] and 0 <= r[1] < r[3] <= rect[3],
                                    (dpi, narrow, r, client))
                for a, b in zip(boxes, boxes[1:]):
                    self.assertLessEqual(a[2], b[0], (dpi, narrow, boxes))
                if not narrow:
                    button = parts["button"][0][1]
                    sizes[dpi] = (rect[3] - rect[1], button[3] - button[1])
        finally:
            self.session.reg("delete", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/f")
        for normal, double in zip(sizes[96], sizes[192]):
            self.assertGreaterEqual(double, 1.7 * normal, sizes)
            self.assertLessEqual(double, 2.3 * normal, sizes)


BARS = json.loads((CASES / "bars.json").read_text())


def stand_in_key(keys):
    """A key of the shared tables (xdotool's names) as the stand-in's key step takes it."""
    return keys.lower().replace("return", "enter")


class BarKeyboard(OrvelaCase):
    def test_the_shared_tables_keyboard_through_a_question(self):
        folder = Downloads.downloads_folder(self)
        Downloads.known_types(self)  # so that the done bar offers "Abrir" first
        if os.path.exists(os.path.join(folder, "contrato.pdf")):
            os.remove(os.path.join(folder, "contrato.pdf"))
        server = Platform(routes={"/contrato.pdf": (200, b"%PDF-1.4\n" + bytes(200))})
        self.addCleanup(server.close)
        site = server.url.split("//")[1]
        question = f"{site} quer baixar “contrato.pdf”. Permitir?"
        done = "“contrato.pdf” foi salvo em Downloads."
        script = ["wait-controller", "wait-navigations 1", "focus-view", "wait-focus page",
                  f"download {server.url}/contrato.pdf", f"wait-window {question}",
                  "wait-ms 800", "record-focus"]
        for n, step in enumerate(BARS["question_keyboard"]):
            script += [f"mark step {n}", f"key {stand_in_key(step['keys'])}"]
            if step.get("then") == "answered":
                script.append(f"wait-window {done}")
            elif step.get("then") == "closed":
                script.append(f"wait-no-window {done}")
            if "win32" in step.get("fault", {}):
                # Where the focus went instead; checked below that it is still not the table's.
                script += ["wait-ms 300", "record-focus"]
            else:
                script.append(f"wait-focus {step['focus']}")
            if step["keys"] == "Escape" and not step.get("then"):
                script += ["wait-ms 300", "record-windows"]
        result, log = self.run_orvela(script + ["close-window"], url=server.url + "/")
        self.assert_clean_run(result, log)
        # The question came and left the keyboard with the page.
        focus = events(log, "focus")
        self.assertEqual(focus[0]["text"], "page")
        # A step the table says this back end gets wrong: once it is right, this goes red and the
        # fault comes out of the table.
        faults = [s for s in BARS["question_keyboard"] if "win32" in s.get("fault", {})]
        self.assertEqual(len(focus), 1 + len(faults))
        for step, got in zip(faults, focus[1:]):
            self.assertNotEqual(got["text"], step["focus"], step["fault"]["win32"])
        # Escape answered nothing: the question stayed, nothing was downloaded then.
        kept = events(log, "windows")[0]
        self.assertIn(question, [t for t, _, _ in self.bars(kept)])
        self.assertEqual([e["cancel"] for e in events(log, "download")], [False])
        self.assertEqual(sorted(os.listdir(folder)), ["contrato.pdf"])
        # Every step's focus was reached in turn.
        self.assertEqual([e["text"] for e in events(log, "mark")],
                         [f"step {n}" for n in range(len(BARS["question_keyboard"]))])

    def test_tab_f6_escape_and_enter_reach_the_bar_and_bring_the_focus_back(self):
        result, log = self.run_orvela([
            "wait-controller", "wait-navigations 1",
            "process-failed 1", "wait-navigations 2", "process-failed 1", f"wait-window {AGAIN}",
            "focus-view", "wait-focus page",
            # Tab past the page's last element reaches the bar; Tab past the bar, the page.
            "key tab", "wait-focus Recarregar", "record-windows",
            "key tab", "wait-focus page",
            "key shift+tab", "wait-focus Recarregar",
            "key f6", "wait-focus page", "key f6", "wait-focus Recarregar",
            # Escape on a bar that cannot be closed leaves it; Enter presses its button.
            "key escape", "wait-ms 300", "record-focus",
            "key enter", "wait-navigations 3", f"wait-no-window {AGAIN}", "wait-focus page",
            "record-focus", "close-window",
        ], url=REMOTE)
        self.assert_clean_run(result, log)
        record = events(log, "windows")[0]
        self.assertEqual(record["focus_text"], "Recarregar")
        self.assertEqual(record["focus_class"].lower(), "button")
        self.assertEqual([e["text"] for e in events(log, "focus")], ["Recarregar", "page"])
        self.assertEqual(len(events(log, "reload")), 2)
        self.assertEqual([e["reason"] for e in events(log, "move-focus-requested")], [1, 2])



class NewWindows(OrvelaCase):
    def browser(self):
        """The default browser stands in as a recorder registered for http and https; returns
        a function that gives the addresses it got, waiting for n of them."""
        opened = os.path.join(self.session.root, f"browser-{self._testMethodName}.txt")
        if os.path.exists(opened):
            os.remove(opened)
        for scheme in ("http", "https"):
            key = f"HKLM\\Software\\Classes\\{scheme}\\shell\\open\\command"
            self.session.reg("add", key, "/ve", "/d", f"cmd /c echo %1>>{win_path(opened)}", "/f")

        def got(n):
            deadline = time.monotonic() + (15 if n else 2)
            lines = []
            while time.monotonic() < deadline and (not n or len(lines) < n):
                if os.path.exists(opened):
                    lines = Path(opened).read_text(errors="replace").split()
                time.sleep(0.1)
            return lines
        return got

    def test_each_request_of_the_shared_table(self):
        table = json.loads((CASES / "new_windows.json").read_text())["requests"]
        browser = self.browser()
        other = "https://outro.example/"
        script = ["wait-controller", "wait-navigations 1"]
        expected, handed = [], []
        for n, case in enumerate(table):
            # WebView2 does not tell a link with a target from window.open: both are one
            # NewWindowRequested after the press.
            if case["site"] == "same":
                uri = f"{REMOTE}conta/{n}"
            elif case["site"] == "other":
                uri = f"{other}pagina/{n}"
            else:
                uri = "about:blank"
            script += [f"mark case {n}", f"page-click 1 new-window {uri}"]
            if case["site"].startswith("blank"):
                # The blank window's own page sends it on.
                sent = f"{other}depois/{n}"
                script += ["wait-committed about:blank", f"navigate-by script {sent}",
                           "wait-views 1", "wait-ms 300"]
                handed.append(sent)
            elif case["opens"] == "app":
                script += [f"wait-committed {uri}", "record-top-level", "close-window",
                           "wait-views 1", "wait-ms 300"]
            else:
                handed.append(uri)
            # One application a second at most.
            script += ["wait-ms 1100", "record-top-level"]
            expected.append((uri, case["opens"]))
        result, log = self.run_orvela(script + ["close-window"], url=REMOTE)
        windows = events(log, "new-window")
        self.assertEqual(len(windows), len(table))
        for case, (uri, opens), window in zip(table, expected, windows):
            with self.subTest(case["name"]):
                self.assertEqual(window["uri"], uri)
                # In the app: a web view of ours for it; to the browser: handled, none.
                self.assertEqual((window["handled"], window["new_window"]),
                                 (False, True) if opens == "app" or uri == "about:blank"
                                 else (True, False))
        # An in-app window shows beside the main one; after each case the main one alone is left.
        shown = []
        for case in table:
            shown += [2, 1] if case["opens"] == "app" else [1]
        self.assertEqual([e["visible"] for e in events(log, "top-level")], shown)
        self.assertEqual(browser(len(handed)), handed)
        self.assert_clean_run(result, log, closes=1 + sum(
            1 for c in table if c["opens"] == "app" or c["site"].startswith("blank")))

    def test_a_window_a_script_opens_without_a_press_opens_nothing_and_says_so(self):
        browser = self.browser()
        other = "https://outro.example/sozinha"
        notice = f"Esta página tentou abrir “{other}” sem um clique seu; nada foi aberto."
        result, log = self.run_orvela([
            "wait-controller", "wait-navigations 1", f"script-new-window {other}",
            f"wait-window {notice}", "wait-ms 300", "record-windows", "close-window",
        ], url=REMOTE)
        self.assert_clean_run(result, log)
        self.assertEqual([(e["uri"], e["handled"], e["new_window"])
                          for e in events(log, "new-window")], [(other, True, False)])
        self.assertEqual([t for t, _, _ in self.bars(events(log, "windows")[0])], [notice])
        self.assertEqual(browser(0), [])

    def test_pop_ups_open_in_a_window_of_ours_never_the_runtimes(self):
        page = REMOTE + "conta/entrar"
        result, log = self.run_orvela([
            "wait-controller", "wait-navigations 1",
            f"page-click 1 new-window {page}", f"wait-committed {page}",
            # The pop-up's page has the same page script and the host's bridge rules.
            'page-post-string p1:{"command":"app|version","args":{}}', "wait-host-posts 1",
            "close-window", "wait-ms 500",
            "page-click 1 new-window about:blank", "wait-committed about:blank", "close-window",
            "wait-ms 500", "close-window",
        ], url=REMOTE)
        self.assert_clean_run(result, log, closes=3)
        windows = [(e["uri"], e["handled"], e["new_window"], e["popup"])
                   for e in events(log, "new-window")]
        self.assertEqual(windows, [(page, False, True, False), ("about:blank", False, True, False)])
        self.assertEqual(len(events(log, "create-controller")), 3)
        commits = events(log, "committed")
        self.assertEqual([c["uri"] for c in commits], [REMOTE, page, "about:blank"])
        self.assertTrue(all(len(c["scripts"]) == 1 for c in commits))
        # No second navigation of ours raced the runtime's in the pop-up.
        self.assertEqual([e["uri"] for e in events(log, "navigate")], [REMOTE])
        answer = json.loads(events(log, "host-post")[0]["data"])
        self.assertEqual(answer["reply"], "p1")
        self.assertFalse(answer["ok"])  # a remote page: refused by the access rules


    def test_one_press_opens_two_windows_at_most(self):
        page = REMOTE + "janela"
        notice = ("Esta página tentou abrir mais janelas do que um clique permite; elas não foram "
                  "abertas.")
        result, log = self.run_orvela([
            "wait-controller", "wait-navigations 1",
            # One click whose handler calls window.open three times.
            f"page-click 3 new-window {page}", "wait-views 3", "wait-ms 500", "mark pressed",
            "close-window", "wait-views 2", "close-window", "wait-views 1", "wait-ms 300",
            f"wait-window {notice}",
            # A press on our own bar is not the page's: its window.open after it opens nothing.
            "click Fechar", "wait-ms 300", "mark bar", f"new-window {page}?bar", "wait-ms 500",
            "close-window",
        ], url=REMOTE)
        self.assertEqual([e["sent"] for e in events(log, "page-click")], [True])
        self.assertEqual([e["sent"] for e in events(log, "click")], [True])
        windows = [(e["uri"], e["new_window"]) for e in events(log, "new-window")]
        # (In the order they were settled: the refused one waits for nothing.)
        self.assertEqual(sorted(windows[:3]), [(page, False), (page, True), (page, True)])
        self.assertEqual(windows[3:], [(page + "?bar", False)])
        self.assert_clean_run(result, log, closes=3)
        # The opener's window says so (its bar's alert).
        self.assertIn(notice, [e["text"] for e in events(log, "alert")])
        self.assertEqual(len(events(log, "create-controller")), 3)

    def test_a_few_in_app_windows_open_at_once(self):
        bounds = json.loads((CASES / "new_windows.json").read_text())["bounds"]
        most, per_press = bounds["open_at_once"], bounds["per_press"]
        page = REMOTE + "janela"
        script = ["wait-controller", "wait-navigations 1"]
        presses = -(-(most + 1) // per_press)  # enough to ask for one more than may be open
        for i in range(presses):
            script += [f"page-click {per_press} new-window {page}?{i}", "wait-ms 700"]
        script += [f"wait-views {most + 1}", "wait-ms 300", "record-top-level",
                   # Closing one makes room for one more.
                   "close-window", f"wait-views {most}", "wait-ms 300",
                   f"page-click 1 new-window {page}?depois", f"wait-views {most + 1}",
                   "wait-ms 300", "record-top-level"]
        for n in range(most, 0, -1):
            script += ["close-window", f"wait-views {n}", "wait-ms 200"]
        result, log = self.run_orvela(script + ["close-window"], url=REMOTE)
        self.assert_clean_run(result, log, closes=most + 2)
        # (In the order they were settled: a refused one waits for nothing.)
        opened = [(e["uri"], e["new_window"]) for e in events(log, "new-window")]
        self.assertEqual(sorted(w for _, w in opened[:-1]),
                         [False] * (presses * per_press - most) + [True] * most)
        self.assertEqual(opened[-1], (page + "?depois", True))
        self.assertEqual([e["visible"] for e in events(log, "top-level")], [most + 1] * 2)

    def test_input_given_to_another_program_is_no_press_for_the_page(self):
        page = REMOTE + "janela"
        result, log = self.run_orvela([
            "wait-controller", "wait-navigations 1",
            # A page press that opens one window of the two it may.
            f"page-click 1 new-window {page}?1", f"wait-committed {page}?1", "close-window",
            "wait-views 1", "wait-ms 300",
            # A click in Notepad, then the page's window.open: nothing.
            "other-program-click", "wait-ms 300", f"new-window {page}?2", "wait-ms 500",
            # A press on the page again: it opens.
            f"page-click 1 new-window {page}?3", f"wait-committed {page}?3", "close-window",
            "wait-views 1", "wait-ms 300", "close-window",
        ], url=REMOTE)
        foreign = events(log, "other-program-click")
        self.assertEqual([(e["foreground"], e["sent"]) for e in foreign], [(True, True)])
        windows = [(e["uri"], e["new_window"]) for e in events(log, "new-window")]
        self.assertEqual(windows, [(page + "?1", True), (page + "?2", False),
                                   (page + "?3", True)])
        self.assert_clean_run(result, log, closes=3)

    def test_other_sites_go_to_the_default_browser_and_are_named_in_the_main_window(self):
        notices = json.loads((CASES / "new_windows.json").read_text())["other_site_notice"]
        browser = self.browser()
        server = Platform()
        self.addCleanup(server.close)
        platform = server.url + "/app"
        other = "https://outro.example/pagina"
        # The same loopback server under another name is another site.
        pages = {"https": REMOTE, "http": f"http://localhost:{server.port}/artigo"}
        script = ["wait-controller", "wait-navigations 1", f"page-click 1 new-window {other}",
                  "wait-ms 300"]
        shown = []
        for case in notices:
            page = pages[case["connection"]]
            text = case["text"].format(origin=page.split("/", 3)[0] + "//" +
                                       page.split("/", 3)[2])
            shown.append(text)
            script += [f"navigate {page}", f"wait-window {text}", "record-windows",
                       # One application a second at most: the press comes later.
                       "wait-ms 1100", "click Abrir no navegador", "wait-ms 300",
                       f"navigate {platform}", f"wait-committed {platform}",
                       f"wait-no-window {text}"]
        result, log = self.run_orvela(script + ["close-window"], url=platform)
        self.assert_clean_run(result, log)
        self.assertEqual([(e["uri"], e["handled"], e["new_window"]) for e in events(log, "new-window")],
                         [(other, True, False)])
        for case, text, record in zip(notices, shown, events(log, "windows")):
            with self.subTest(case["connection"]):
                bars = self.bars(record)
                self.assertEqual([(t, [b for b, _, _ in buttons]) for t, _, buttons in bars],
                                 [(text, ["Abrir no navegador"])])
        self.assertEqual(browser(1 + len(notices)),
                         [other] + [pages[c["connection"]] for c in notices])


class Permissions(OrvelaCase):
    def test_questions_answers_kept_and_what_is_never_granted(self):
        table = json.loads((CASES / "permission_questions.json").read_text())["cases"]
        server = Platform()
        self.addCleanup(server.close)
        page = server.url + "/app"
        site = server.url.split("//")[1]
        stored = os.path.join(self.profile, "permissions.json")
        if os.path.exists(stored):
            os.remove(stored)
        script = ["wait-controller", "wait-navigations 1"]
        for case in table:
            question = case["text"].format(site=site)
            script += [f"permission {case['webview2']} {server.url}/", f"wait-window {question}"]
            if case is table[0]:
                # Within the input delay a press is not taken; the Tab order starts at Bloquear.
                script += ["record-focus", "click Permitir", "wait-ms 200", "record-windows"]
            answer = "Permitir" if case["kind"] in ("notifications", "camera") else "Bloquear"
            script += ["wait-ms 750", f"click {answer}", f"wait-no-window {question}",
                       "wait-ms 100"]
        # Asked again: settled from what was kept, with no question.
        script += [f"permission 4 {server.url}/", f"permission 3 {server.url}/", "wait-ms 300",
                   # Asked every time (autoplay): the question goes with its document, refused.
                   f"permission 9 {server.url}/", "wait-ms 300", f"navigate {REMOTE}",
                   f"wait-committed {REMOTE}", "wait-ms 300", "record-windows", "close-window"]
        result, log = self.run_orvela(script, url=page)
        self.assert_clean_run(result, log)
        states = [(e["kind"], e["state"], e["deferred"]) for e in events(log, "permission")]
        answered = [(c["webview2"], 1 if c["kind"] in ("notifications", "camera") else 2, True)
                    for c in table]
        self.assertEqual(states, answered + [(4, 1, False), (3, 2, False), (9, 2, True)])
        shown = events(log, "windows")[0]
        bars = self.bars(shown)
        self.assertEqual([t for t, _, _ in bars], [table[0]["text"].format(site=site)])
        buttons = [(b["text"], b["tabstop"]) for b in shown["list"]
                   if b["class"].lower() == "button" and b["visible"]]
        self.assertEqual(buttons, [("Bloquear", True), ("Permitir", True)])
        # The question did not take the focus from the page as it appeared.
        self.assertEqual(events(log, "focus")[0]["text"], "page")
        # After the document went, no question is left (only the other-site notice may show).
        self.assertEqual([t for t, _, buttons in self.bars(events(log, "windows")[1])
                          if any(b == "Bloquear" for b, _, _ in buttons)], [])
        kept = json.loads(Path(stored).read_text())
        self.assertEqual(json.dumps(kept, sort_keys=True).count('"allow"'), 2)
        self.assertEqual(json.dumps(kept, sort_keys=True).count('"block"'), 3)



class SitePermissions(OrvelaCase):
    """ "Permissões deste site…" in the runtime's context menu: the answers kept for the site,
    each with "Esquecer", which takes it out of permissions.json."""

    def test_the_menu_entry_lists_the_answers_and_forgets_one(self):
        server = Platform()
        self.addCleanup(server.close)
        page = server.url + "/app"
        site = server.url.split("//")[1]
        where = f"{server.url}/"
        stored = os.path.join(self.profile, "permissions.json")
        if os.path.exists(stored):
            os.remove(stored)
        location = f"{site} quer saber a sua localização."
        blocked = f"Permissões de {site} — Saber a sua localização: bloqueado"
        allowed = f"Permissões de {site} — Mostrar notificações: permitido"
        result, log = self.run_orvela([
            "wait-controller", f"wait-committed {page}",
            f"permission 3 {where}", f"wait-window {location}", "wait-ms 750", "click Bloquear",
            f"wait-no-window {location}",
            f"permission 4 {where}", f"wait-window {site} quer mostrar notificações.",
            "wait-ms 750", "click Permitir", "wait-no-window Permitir",
            "focus-view", "wait-focus page", "context-menu", "wait-ms 300",
            "choose-menu-item Permissões deste site…", f"wait-window {blocked}",
            f"wait-window {allowed}", "record-windows", "record-focus",
            # The first answer's "Esquecer" has the keyboard: Enter forgets it.
            "key enter", f"wait-no-window {blocked}", "wait-focus page", "wait-ms 200",
            "record-windows",
            # Forgotten: the site is asked again; the other answer still settles at once.
            f"permission 3 {where}", f"wait-window {location}", f"permission 4 {where}",
            "wait-ms 300", "context-menu", "wait-ms 300", "choose-menu-item Permissões deste site…",
            f"wait-window {allowed}", "wait-ms 200", "record-windows", "close-window",
        ], url=page)
        self.assert_clean_run(result, log)
        menus = events(log, "context-menu")
        self.assertEqual(len(menus), 2)
        for menu in menus:
            self.assertTrue(menu["raised"])
            items = [(i["label"], i["kind"], i["custom"]) for i in menu["items"]]
            # The runtime's own items kept, ours last after a line.
            self.assertEqual(items[-2:], [("", 3, True), ("Permissões deste site…", 0, True)])
            self.assertEqual([i for i in items if not i[2]][:3],
                             [("Voltar", 0, False), ("Avançar", 0, False),
                              ("Recarregar", 0, False)])
        listed, forgot, again = events(log, "windows")
        self.assertEqual(sorted(t for t, _, _ in self.bars(listed)), sorted([blocked, allowed]))
        for _, _, buttons in self.bars(listed):
            self.assertEqual([(b, tab) for b, _, tab in buttons],
                             [("Esquecer", True), ("Fechar", True)])
        self.assertEqual(events(log, "focus")[0]["text"], "Esquecer")
        self.assertEqual([t for t, _, _ in self.bars(forgot)], [allowed])
        self.assertIn(location, [t for t, _, _ in self.bars(again)])
        self.assertIn(allowed, [t for t, _, _ in self.bars(again)])
        self.assertNotIn(blocked, [t for t, _, _ in self.bars(again)])
        states = [(e["kind"], e["state"], e["deferred"]) for e in events(log, "permission")]
        # Asked, asked, then notifications settled from the file; location is being asked again
        # (its question on screen above, still open when the window closed).
        self.assertEqual(states, [(3, 2, True), (4, 1, True), (4, 1, False)])
        kept = json.loads(Path(stored).read_bytes())
        self.assertEqual(kept, {"version": 1, "sites": {server.url: {"notifications": "allow"}}})

    def test_a_page_without_a_site_of_its_own_has_no_entry(self):
        result, log = self.run_orvela([
            "wait-controller", f"wait-committed {ROOT}", "context-menu", "wait-ms 300",
            "close-window",
        ], url="http://127.0.0.1:1/")
        self.assert_clean_run(result, log)
        items = [i["label"] for i in events(log, "context-menu")[0]["items"]]
        self.assertNotIn("Permissões deste site…", items)
        self.assertEqual(events(log, "context-menu-item-created"), [])


class Downloads(OrvelaCase):
    def downloads_folder(self):
        """A downloads folder of the test's own: the prefix's default may be the real home."""
        folder = os.path.join(self.session.root, "Downloads")
        os.makedirs(folder, exist_ok=True)
        self.session.reg("add", r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer"
                         r"\User Shell Folders", "/v", "{374DE290-123F-4565-9164-39C4925E467B}",
                         "/t", "REG_EXPAND_SZ", "/d", win_path(folder), "/f")
        return folder

    TABLE = json.loads((CASES / "downloads.json").read_text())
    BODIES = {"pdf": b"%PDF-1.4\n" + bytes(range(256)) * 40, "windows program": b"MZ\x90\x00" +
              bytes(252) + b"PE\x00\x00", "launcher": b"[Desktop Entry]\nType=Application\n",
              "shell script": b"#!/bin/sh\necho ran\n", "batch file": b"@echo off\r\n"}

    @staticmethod
    def expected(case):
        return dict(case, **case.get("differs", {}).get("win32", {}))

    def known_types(self):
        # The prefix knows PDF and text as a Windows with a reader and Notepad does.
        for extension, kind in ((".pdf", "application/pdf"), (".txt", "text/plain")):
            self.session.reg("add", f"HKLM\\Software\\Classes\\{extension}", "/v",
                             "Content Type", "/d", kind, "/f")

    def allowed(self, server, name, site):
        """The steps of a download asked about and allowed, up to its done bar."""
        return [f"download {server.url}/{name}",
                "wait-window " + self.TABLE["question"].format(site=site, name=name),
                "wait-ms 750", "click Baixar"]

    def test_free_names_of_the_shared_table(self):
        data = bytes(range(256)) * 8
        for case in self.TABLE["free_names"]:
            with self.subTest(case["name"]):
                folder = self.downloads_folder()
                for name in os.listdir(folder):
                    os.remove(os.path.join(folder, name))
                for name in case["existing"]:
                    Path(folder, name).write_bytes(b"meu arquivo")
                server = Platform(routes={f"/{n}": (200, data) for n in case["downloads"]})
                self.addCleanup(server.close)
                site = server.url.split("//")[1]
                script = ["wait-controller", "wait-navigations 1"]
                for sent, saved in zip(case["downloads"], case["saved"]):
                    script += self.allowed(server, sent, site)
                    script += [f"wait-window “{saved}” foi salvo em Downloads.", "wait-ms 300"]
                result, log = self.run_orvela(script + ["close-window"], url=server.url + "/")
                self.assert_clean_run(result, log)
                self.assertEqual({n: Path(folder, n).read_bytes() for n in os.listdir(folder)},
                                 dict({n: b"meu arquivo" for n in case["existing"]},
                                      **{n: data for n in case["saved"]}))

    def test_what_each_file_of_the_shared_table_offers(self):
        folder = self.downloads_folder()
        self.known_types()
        cases = [self.expected(c) for c in self.TABLE["open_offered"]]
        server = Platform(routes={f"/{c['saved']}": (200, self.BODIES[c["body"]]) for c in cases})
        self.addCleanup(server.close)
        site = server.url.split("//")[1]
        script = ["wait-controller", "wait-navigations 1"]
        for case in cases:
            if os.path.exists(os.path.join(folder, case["saved"])):
                os.remove(os.path.join(folder, case["saved"]))
            done = f"“{case['saved']}” foi salvo em Downloads."
            script += self.allowed(server, case["saved"], site)
            script += [f"wait-window {done}", "record-windows", "click Fechar",
                       f"wait-no-window {done}"]
        result, log = self.run_orvela(script + ["close-window"], url=server.url + "/")
        self.assert_clean_run(result, log)
        records = events(log, "windows")
        self.assertEqual(len(records), len(cases))
        for case, record in zip(cases, records):
            with self.subTest(case["name"]):
                bars = {t: [b for b, _, _ in buttons] for t, _, buttons in self.bars(record)}
                self.assertEqual(bars.get(f"“{case['saved']}” foi salvo em Downloads."),
                                 case["actions"])
                self.assertEqual(Path(folder, case["saved"]).read_bytes(),
                                 self.BODIES[case["body"]])

    def test_every_start_of_the_shared_table_is_asked_about_as_it_says(self):
        # The stand-in's download says nothing of who started it, as WebView2's does not.
        cases = [self.expected(c) for c in self.TABLE["asked"]]
        self.downloads_folder()
        server = Platform(routes={f"/arquivo-{n}.bin": (200, b"x") for n in range(len(cases))})
        self.addCleanup(server.close)
        site = server.url.split("//")[1]
        script = ["wait-controller", "wait-navigations 1"]
        for n, case in enumerate(cases):
            self.assertEqual((case["asks"], case["site"]), (True, "page"), case["name"])
            question = self.TABLE["question"].format(site=site, name=f"arquivo-{n}.bin")
            script += [f"download {server.url}/arquivo-{n}.bin", f"wait-window {question}",
                       "record-windows", "wait-ms 750", "click Recusar",
                       f"wait-no-window {question}"]
        result, log = self.run_orvela(script + ["close-window"], url=server.url + "/")
        self.assert_clean_run(result, log)
        for n, (case, record) in enumerate(zip(cases, events(log, "windows"))):
            with self.subTest(case["name"]):
                bars = {t: [b for b, _, _ in buttons] for t, _, buttons in self.bars(record)}
                question = self.TABLE["question"].format(site=site, name=f"arquivo-{n}.bin")
                # The refusal first, for the keyboard as for the eye.
                self.assertEqual(bars.get(question), ["Recusar", "Baixar"])
        self.assertEqual([e["cancel"] for e in events(log, "download")], [True] * len(cases))
        self.assertEqual(events(log, "download-file"), [])

    def test_asked_first_staged_privately_and_saved_under_a_free_name(self):
        data = bytes(range(256)) * 300
        server = Platform(routes={"/contrato.pdf": (200, data), "/quebrado.pdf": (404, "x"),
                                  "/ferramenta.bat": (200, "@echo off\r\n")})
        self.addCleanup(server.close)
        folder = self.downloads_folder()
        # The prefix knows PDF as a document type, as a Windows with a reader does.
        self.session.reg("add", r"HKLM\Software\Classes\.pdf", "/v", "Content Type", "/d",
                         "application/pdf", "/f")
        # The user's own file of that name stays as it is.
        Path(folder, "contrato.pdf").write_bytes(b"meu contrato")
        site = server.url.split("//")[1]
        question = f"{site} quer baixar “contrato.pdf”. Permitir?"
        done = "“contrato (1).pdf” foi salvo em Downloads."
        failed = "Não foi possível baixar “quebrado.pdf”: a conexão falhou."
        script_done = "“ferramenta.bat” foi salvo em Downloads."
        result, log = self.run_orvela([
            "wait-controller", "wait-navigations 1",
            f"download {server.url}/contrato.pdf", f"wait-window {question}", "wait-ms 750",
            "click Baixar", f"wait-window {done}", "record-windows",
            f"download {server.url}/contrato.pdf", f"wait-window {question}", "wait-ms 750",
            "click Recusar", f"wait-no-window {question}",
            f"download {server.url}/quebrado.pdf",
            "wait-window " + question.replace("contrato.pdf", "quebrado.pdf"), "wait-ms 750",
            "click Baixar", f"wait-window {failed}",
            # A file that opening would run: its folder only.
            f"download {server.url}/ferramenta.bat", "wait-window " + question.replace(
                "contrato.pdf", "ferramenta.bat"), "wait-ms 750", "click Baixar",
            f"wait-window {script_done}", "record-windows", "wait-ms 200", "close-window",
        ], url=server.url + "/")
        self.assert_clean_run(result, log)
        self.assertEqual(sorted(os.listdir(folder)),
                         ["contrato (1).pdf", "contrato.pdf", "ferramenta.bat"])
        self.assertEqual(Path(folder, "contrato (1).pdf").read_bytes(), data)
        self.assertEqual(Path(folder, "contrato.pdf").read_bytes(), b"meu contrato")
        starts = [(e["cancel"], e["handled"]) for e in events(log, "download")]
        self.assertEqual(starts, [(False, True), (True, True), (False, True), (False, True)])
        # The engine wrote only inside a staging folder of ours, never at the final name.
        written = [e["path"] for e in events(log, "download-file")]
        self.assertEqual(len(written), 2)
        self.assertIn("\\.orvela-download-", written[0])
        self.assertTrue(written[0].endswith("\\contrato.pdf"))
        shown = events(log, "windows")[0]
        bars = {t: [b for b, _, _ in buttons] for t, _, buttons in self.bars(shown)}
        self.assertEqual(bars[done], ["Abrir", "Abrir pasta", "Fechar"])
        later = events(log, "windows")[1]
        bars = {t: [b for b, _, _ in buttons] for t, _, buttons in self.bars(later)}
        self.assertEqual(bars[script_done], ["Abrir pasta", "Fechar"])
        alerts = [e["text"] for e in events(log, "alert")]
        self.assertIn(question, alerts)
        self.assertTrue(any(a.startswith("Baixando “contrato.pdf”…") for a in alerts), alerts)
        self.assertIn(failed, alerts)


if __name__ == "__main__":
    unittest.main()
