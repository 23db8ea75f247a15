"""Addresses of other applications' schemes on Win32, orvela.exe on the stand-in engine under
Wine: mail goes at once on the user's press, any other registered application only after our
question bar named it and the user pressed "Abrir"; never from a frame, never a file or a drive
letter; one start or question per press of the user's, whatever number of navigations the page
makes of it. The presses are real (SendInput on the page's window, on our bar's buttons); the
handlers are a recording program registered in the prefix, whose record is read here.

Environment: ORVELA_EXE, WEBVIEW2_STANDIN, ORVELA_ARGV_PROBE (the recording program).
"""

import json
import os
import sys
import time
import unittest
from pathlib import Path

from orvela_wine import OrvelaCase, events, win_path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "support"))
from shell_support import Platform  # noqa: E402

PROBE = os.environ.get("ORVELA_ARGV_PROBE", "")
# The table the GTK and the Win32 tests share.
TABLE = json.loads((Path(__file__).resolve().parents[2] / "shell" / "cases" /
                    "schemes.json").read_text())
FRAME_ORIGIN = "https://anuncio.example"
# The recorder's file description, from its version resource: the name Windows shows for it.
RECORDER = "Gravador de endereços"


class OtherApplications(OrvelaCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if not cls.session:
            return
        if not PROBE or not os.path.exists(PROBE):
            if os.environ.get("CI") == "true":
                raise AssertionError(f"missing built file {PROBE!r}")
            raise unittest.SkipTest("the recording program is not built")
        for scheme in ("orvelatest", "mailto"):
            key = f"HKLM\\Software\\Classes\\{scheme}"
            cls.session.reg("add", key, "/ve", "/d", f"URL:{scheme}", "/f")
            cls.session.reg("add", key, "/v", "URL Protocol", "/d", "", "/f")
            cls.session.reg("add", key + r"\shell\open\command", "/ve", "/d",
                            f'"{win_path(PROBE)}" "%1"', "/f")

    def setUp(self):
        super().setUp()
        self.record = os.path.join(self.session.root, f"argv-{self._testMethodName}.log")
        if os.path.exists(self.record):
            os.remove(self.record)
        self.server = Platform()
        self.addCleanup(self.server.close)
        self.site = self.server.url.split("//")[1]

    def started(self, expected, wait=15):
        """The addresses the recorder was started with, each start's arguments a list."""
        deadline = time.monotonic() + (wait if expected else 2)
        found = []
        while time.monotonic() < deadline:
            found = []
            if os.path.exists(self.record):
                lines = Path(self.record).read_text(encoding="utf-8").splitlines()
                i = 0
                while i < len(lines):
                    n = int(lines[i])
                    found.append(lines[i + 1:i + 1 + n])
                    i += 1 + n
            if expected and len(found) >= expected:
                break
            time.sleep(0.1)
        return found

    def question(self, address):
        return f"{self.site} quer abrir “{address}” com “{RECORDER}”."

    def run_script(self, script):
        run = self.start(script, self.server.url + "/app",
                         extra_env={"ORVELA_ARGV_LOG": win_path(self.record)})
        result, log = run.finish()
        self.assert_clean_run(result, log)
        return log

    def shown(self, log):
        """Per record-windows: the bars' texts and buttons."""
        return [[(t, [b for b, _, _ in buttons]) for t, _, buttons in self.bars(r)]
                for r in events(log, "windows")]

    def route(self, case):
        """The stand-in's steps for the page taking the case's route."""
        address = case["address"]
        press = "page-click 0 navigate about:blank"  # the user's press, with nothing of the page's
        return {
            "click": [f"page-click 1 navigate {address}"],
            "key": [f"page-key 1 navigate {address}"],
            "timer": [press, "wait-ms 900", f"navigate-by timer {address}"],
            "open": [f"page-click 1 new-window {address}"],
            # A form's GET submission is a navigation to its action with the fields' query.
            "form": [f"page-click 1 navigate {address}"],
            "redirect": [press, f"redirect {self.server.url}/para {address}"],
            "hundred": [f"page-click 100 navigate {address}"],
            "frame": [press, f"frame-navigate {address}"],
            "frame top": [press, f"frame-navigate-top {FRAME_ORIGIN} {address}"],
            "frame open": [press, f"frame-new-window {FRAME_ORIGIN}/quadro {address}"],
            "script": [f"navigate-by script {address}"],
        }[case["route"]]

    @staticmethod
    def expected(case):
        """The case as this back end is meant to show it (the table's, or its 'differs')."""
        differs = case.get("differs", {}).get("win32")
        if not differs:
            return case
        return dict({k: v for k, v in case.items() if k not in ("handed", "notice")}, **differs)

    def play(self, cases, faults=False):
        """Every case in one run, one after the other: {name: what went otherwise than the table
        says}. With faults, what the window shows is only looked at, never answered."""
        script = ["wait-controller", "wait-navigations 1"]
        for n, case in enumerate(cases):
            case = self.expected(case)
            script += [f"mark case {n}", *self.route(case)]
            if case["outcome"] == "ask" and not faults:
                question = self.question(case["address"])
                script += [f"wait-window {question}", "wait-ms 750", "record-windows",
                           "click Abrir", f"wait-no-window {question}", "wait-ms 700"]
            else:
                script += ["wait-ms 1000", "record-windows"]
        log = self.run_script(script + ["close-window"])
        records = events(log, "windows")
        self.assertEqual(len(records), len(cases))
        handed = []
        wrong = {}
        for case, record in zip(cases, records):
            case = self.expected(case)
            shown = [(t, [b for b, _, _ in buttons]) for t, _, buttons in self.bars(record)]
            problems = []
            questions = [t for t, buttons in shown if "Abrir" in buttons]
            # One question, however many navigations the page made of the press.
            asked = [self.question(case["address"])] if case["outcome"] == "ask" else []
            if questions != asked:
                problems.append(f"questions {questions}, not {asked}")
            # (The URL Standard spells a drive letter's scheme in lower case; WebView2 hands it
            # over as the page wrote it.)
            if "notice" in case and case["notice"].casefold() not in [t.casefold()
                                                                      for t, _ in shown]:
                problems.append(f"no {case['notice']!r} in {[t for t, _ in shown]}")
            if "handed" in case:
                handed.append([case["handed"]])
            wrong[case["name"]] = problems
        if faults:
            return wrong
        # What the recording program was started with, in the table's order: each once.
        self.assertEqual(self.started(len(handed)), handed)
        self.assertEqual(events(log, "runtime-launch"), [])
        # The page stayed where it was (the stand-in's error page aside: it fails a file: address
        # the host let through, where the runtime would refuse it itself).
        self.assertEqual(set(e["uri"] for e in events(log, "committed") if not e["error_page"]),
                         {self.server.url + "/app"})
        return wrong

    def test_each_route_of_the_shared_table(self):
        wrong = self.play([c for c in TABLE["cases"] if "win32" not in c.get("fault", {})])
        for name, problems in wrong.items():
            with self.subTest(name):
                self.assertEqual(problems, [])
        # A case the table says this back end gets wrong: once it is right, this goes red and
        # the fault comes out of the table.
        faults = [c for c in TABLE["cases"] if "win32" in c.get("fault", {})]
        if faults:
            wrong = self.play(faults, faults=True)
        for case in faults:
            with self.subTest(case["name"]):
                self.assertNotEqual(wrong[case["name"]], [], case["fault"]["win32"])

    def test_one_click_that_clicks_a_hundred_links_asks_once_and_abrir_hands_it_over(self):
        cem = self.question("orvelatest:cem")
        log = self.run_script([
            "wait-controller", "wait-navigations 1",
            # A page that clicks a hundred links from the user's one click.
            "page-click 100 navigate orvelatest:cem", f"wait-window {cem}",
            # A press within the input delay is not taken; a later one is.
            "click Abrir", "wait-ms 200", "record-windows",
            # A navigation the runtime calls user-initiated with no press of the user's: no
            # question (it would have taken the place of the one shown).
            "navigate orvelatest:sem-clique", "wait-ms 300", "record-windows", "wait-ms 300",
            "click Abrir", f"wait-no-window {cem}",
            # The press on our own bar gave the page no gesture.
            "navigate orvelatest:depois-do-abrir", "wait-ms 500", "record-windows",
            # The same from the keyboard: Enter with the focus in the page, Cancelar.
            "page-key 100 navigate orvelatest:tecla", "wait-window " + self.question(
                "orvelatest:tecla"), "wait-ms 750", "click Cancelar",
            "wait-no-window " + self.question("orvelatest:tecla"),
            # A hundred pop-ups of that scheme from one click: one question.
            "page-click 100 new-window orvelatest:janela",
            "wait-window " + self.question("orvelatest:janela"), "wait-ms 800",
            "record-windows", "close-window",
        ])
        self.assertEqual(self.started(1), [["orvelatest:cem"]])
        self.assertEqual(events(log, "runtime-launch"), [])
        starting = [e["uri"] for e in events(log, "navigation-starting")
                    if e["uri"].startswith("orvelatest:")]
        self.assertEqual(starting.count("orvelatest:cem"), 100)
        self.assertEqual(starting.count("orvelatest:tecla"), 100)
        early, unpressed, after, windows = self.shown(log)
        # What grants comes last on the keyboard, as in every question.
        self.assertEqual(early, [(cem, ["Cancelar", "Abrir"])], "a press within 700 ms was taken")
        self.assertEqual(unpressed, early)
        self.assertEqual(after, [])
        # The window bound refuses the rest, said once.
        self.assertEqual(windows, [
            (self.question("orvelatest:janela"), ["Cancelar", "Abrir"]),
            ("Esta página tentou abrir mais janelas do que um clique permite; elas não foram "
             "abertas.", ["Fechar"])])
        self.assertEqual(len([e for e in events(log, "new-window")
                              if e["uri"] == "orvelatest:janela"]), 100)

    def test_mail_goes_at_once_paths_never_frames_never_and_no_handler_is_said(self):
        nobody = "Nenhum aplicativo deste computador abriu “semdono:x”."
        drive = "Esta página tentou abrir “C:\\argv.exe”, que não é aberto fora do Orvela."
        log = self.run_script([
            "wait-controller", "wait-navigations 1",
            "page-click 100 navigate mailto:a@example.com?attach=C:\\Windows\\win.ini&subject=Oi",
            "wait-ms 1000",
            "page-click 1 navigate semdono:x", f"wait-window {nobody}",
            "page-click 1 navigate C:\\argv.exe", f"wait-window {drive}",
            # A frame's navigation to another application is refused before the runtime could
            # ask with a dialog of its own.
            "frame-navigate orvelatest:quadro", "wait-ms 300",
            "page-click 1 navigate orvelatest:depois", "wait-window " + self.question(
                "orvelatest:depois"), "record-windows",
            # After a press in the page, a cross-origin frame sets top.location: the runtime
            # names the frame's origin as the initiator; nothing is asked, and the press is
            # still the top document's.
            "page-click 0 navigate orvelatest:nada", "wait-ms 200",
            "frame-navigate-top https://anuncio.example orvelatest:do-quadro", "wait-ms 500",
            # The same frame's window.open: the runtime names the frame that asked.
            "frame-new-window https://anuncio.example/quadro orvelatest:janela-do-quadro",
            "wait-ms 500", "record-windows",
            "navigate orvelatest:do-topo", "wait-window " + self.question("orvelatest:do-topo"),
            "close-window",
        ])
        self.assertEqual(self.started(1), [["mailto:a@example.com?subject=Oi"]])
        self.assertEqual([(e["uri"], e["cancelled"]) for e in events(log, "frame-navigation")],
                         [("orvelatest:quadro", True)])
        shown = self.shown(log)
        texts = [t for t, _ in shown[0]]
        self.assertIn(nobody, texts)
        self.assertIn(drive, texts)
        self.assertNotIn(self.question("orvelatest:do-quadro"), [t for t, _ in shown[1]])
        self.assertNotIn(self.question("orvelatest:janela-do-quadro"),
                         [t for t, _ in shown[1]])
        self.assertIn(("orvelatest:janela-do-quadro", True),
                      [(e["uri"], e["handled"]) for e in events(log, "new-window")])
        # The runtime asked before each launch, and was told no every time: it launched nothing
        # and showed no dialog of its own.
        launching = events(log, "launching-external")
        self.assertIn(("orvelatest:do-quadro", "https://anuncio.example"),
                      [(e["uri"], e["initiating_origin"]) for e in launching])
        self.assertTrue(all(e["cancelled"] for e in launching), launching)
        self.assertEqual(events(log, "runtime-launch"), [])


class OpeningDownloads(OrvelaCase):
    """"Abrir" on a saved file is judged by its type and by its zone: Windows maps the address it
    came from to a zone (here the user's restricted sites, as Internet Options keeps them) and
    the file keeps that zone as its mark where the file system has named streams."""

    def test_a_document_from_a_restricted_site_gets_its_folder_only(self):
        folder = os.path.join(self.session.root, "Downloads")
        os.makedirs(folder, exist_ok=True)
        self.session.reg("add", r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer"
                         r"\User Shell Folders", "/v", "{374DE290-123F-4565-9164-39C4925E467B}",
                         "/t", "REG_EXPAND_SZ", "/d", win_path(folder), "/f")
        self.session.reg("add", r"HKLM\Software\Classes\.pdf", "/v", "Content Type", "/d",
                         "application/pdf", "/f")
        self.session.reg("add", r"HKCU\Software\Microsoft\Windows\CurrentVersion"
                         r"\Internet Settings\ZoneMap\Domains\127.0.0.2", "/v", "http", "/t",
                         "REG_DWORD", "/d", "4", "/f")
        data = b"%PDF-1.4\n" + bytes(range(256)) * 4
        internet = Platform(routes={"/contrato.pdf": (200, data)})
        self.addCleanup(internet.close)
        restricted = Platform(routes={"/restrito.pdf": (200, data)}, host="127.0.0.2")
        self.addCleanup(restricted.close)
        script = ["wait-controller", "wait-navigations 1"]
        # The page that asks is the same for both: its site is named.
        site = internet.url.split("//")[1]
        for server, name in ((internet, "contrato.pdf"), (restricted, "restrito.pdf")):
            script += [f"download {server.url}/{name}",
                       f"wait-window {site} quer baixar “{name}”. Permitir?", "wait-ms 750",
                       "click Baixar", f"wait-window “{name}” foi salvo em Downloads.",
                       "record-windows"]
        result, log = self.run_orvela(script + ["close-window"], url=internet.url + "/")
        self.assert_clean_run(result, log)
        first, second = ({t: [b for b, _, _ in buttons] for t, _, buttons in self.bars(r)}
                         for r in events(log, "windows"))
        self.assertEqual(first["“contrato.pdf” foi salvo em Downloads."],
                         ["Abrir", "Abrir pasta", "Fechar"])
        self.assertEqual(second["“restrito.pdf” foi salvo em Downloads."],
                         ["Abrir pasta", "Fechar"])
        # Wine's file systems keep no named streams: no mark is written, and nothing beside the
        # files stands in for one.
        self.assertEqual(sorted(os.listdir(folder)), ["contrato.pdf", "restrito.pdf"])
        self.assertEqual(Path(folder, "restrito.pdf").read_bytes(), data)


if __name__ == "__main__":
    unittest.main()
