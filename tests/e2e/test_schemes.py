"""Addresses of other applications' schemes: mail goes at once on the user's click, any other
application only after the window has named it and the user pressed "Abrir", never from a frame,
never more than once per click, never a file or a drive letter. The handlers are recording
programs registered in the test's own XDG folders; what they were started with is read from the
files they write. Questions are answered with real clicks on the buttons GTK draws."""

import json
import os
from pathlib import Path

from orvela_test import E2ETestCase, wait_until
from shell_support import (Platform, click, click_widget, keys, read_lines, register_handlers,
                           settle, wait_text)

VARIABLE = "WEBKIT_DISABLE_DMABUF_RENDERER"
# The table the GTK and the Win32 tests share.
TABLE = json.loads((Path(__file__).resolve().parents[1] / "shell" / "cases" /
                    "schemes.json").read_text())

# The whole window is one target: a click anywhere, or a key, runs the page's handler.
COVER = """<!doctype html><meta charset="utf-8"><title>{title}</title>
<style>html,body{{margin:0;height:100%}}#alvo{{width:100vw;height:100vh}}</style>
<div id="alvo" tabindex="0">alvo</div>
<script>
  const alvo = document.getElementById("alvo");
  alvo.focus();
  {script}
</script>"""

# How a page takes each route of the table to the address A (a JSON string).
ROUTES = {
    "click": 'addEventListener("click", () => { location = A; });',
    "key": 'addEventListener("keydown", () => { location = A; });',
    "timer": 'addEventListener("click", () => setTimeout(() => { location = A; }, 900));',
    "open": 'addEventListener("click", () => { window.open(A); });',
    "form": ('const f = document.createElement("form"); f.method = "GET";'
             'f.action = A.replace(/[?]$/, ""); document.body.append(f);'
             'addEventListener("click", () => f.submit());'),
    "redirect": 'addEventListener("click", () => { location = "/para/" + NAME; });',
    "hundred": ('addEventListener("click", () => { for (let i = 0; i < 100; i++) {'
                ' const a = document.createElement("a"); a.href = i ? A + "-" + i : A;'
                ' a.click(); } });'),
    "script": "location.href = A;",
}
# Routes taken inside a frame of another origin that covers the page.
FRAME_ROUTES = {
    "frame": 'addEventListener("click", () => { location = A; });',
    "frame top": 'addEventListener("click", () => { top.location = A; });',
    "frame open": 'addEventListener("click", () => { window.open(A); });',
}

FRAMED = """<!doctype html><title>framed</title>
<style>html,body{{margin:0;height:100%}}iframe{{border:0;width:100vw;height:100vh}}</style>
<iframe sandbox="allow-scripts allow-popups allow-top-navigation" src="{other}/frame/{n}"></iframe>"""
FRAME = """<!doctype html><style>html,body{{margin:0;height:100%}}</style><body>
<script>const A = {address}; {script}</script>"""


class OtherApplications(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.other = Platform(host="localhost")
        self.addCleanup(self.other.close)
        self.server = Platform()
        self.addCleanup(self.server.close)
        # One page per case of the table, taking the case's route.
        for n, case in enumerate(TABLE["cases"]):
            address = json.dumps(case["address"])
            if case["route"] in FRAME_ROUTES:
                self.other.routes[f"/frame/{n}"] = (200, FRAME.format(
                    address=address, script=FRAME_ROUTES[case["route"]]))
                self.server.routes[f"/caso/{n}"] = (200, FRAMED.format(other=self.other.url, n=n))
            else:
                script = f"const A = {address}; const NAME = {n};" + ROUTES[case["route"]]
                self.server.routes[f"/caso/{n}"] = (200, COVER.format(title=n, script=script))
                self.server.routes[f"/para/{n}"] = (302, case["address"])
        self.logs = register_handlers(self.home, {
            "orvelatest": ["x-scheme-handler/orvelatest"], "mail": ["x-scheme-handler/mailto"],
            "files": ["x-scheme-handler/file", "x-scheme-handler/c",
                      "application/x-ms-dos-executable"]})
        self.site = f"127.0.0.1:{self.server.port}"

    def open_page(self, path):
        app = self.launch(url=self.server.url + path)
        xid = app.window()
        app.wait_load(self.server.url + path)
        settle(0.5)
        return app, xid

    def questions(self, app):
        return {e["notice"]: e for e in app.events
                if e.get("event") == "notice" and e["kind"] == "question"}

    def question(self, app, timeout=20):
        return app.wait_event(lambda e: e.get("event") == "notice" and e["kind"] == "question",
                              timeout)[1]

    def case_page(self, name):
        return "/caso/%d" % next(n for n, c in enumerate(TABLE["cases"]) if c["name"] == name)

    def handed(self):
        return {name: read_lines(log) for name, log in self.logs.items() if read_lines(log)}

    def test_each_route_of_the_shared_table(self):
        for n, case in enumerate(TABLE["cases"]):
            with self.subTest(case["name"]):
                page = f"/caso/{n}"
                app, xid = self.open_page(page)
                try:
                    if case["route"] in FRAME_ROUTES:
                        wait_until(lambda: f"/frame/{n}" in self.other.paths(), 10,
                                   message="the frame")
                        settle(1)
                    if case["route"] == "key":
                        keys(self.display, xid, "a")
                    elif case["route"] != "script":
                        click(self.display, xid, 300, 300)
                    handler = "mail" if case["address"].startswith("mailto:") else "orvelatest"
                    if case["outcome"] == "ask":
                        question = self.question(app)
                        text = TABLE["question"].format(site=self.site, address=case["address"],
                                                        application="Test orvelatest")
                        self.assertEqual(question["text"], text)
                        self.assertEqual(question["actions"], ["Abrir", "Cancelar"])
                        # The bar as GTK draws it.
                        wait_text(app, xid, text)
                        settle(1)
                        self.assertEqual(self.handed(), {}, "launched unasked")
                        click_widget(self.display, xid, wait_text(app, xid, "Abrir"))
                        wait_until(lambda: read_lines(self.logs[handler]), 20,
                                   message="the handler")
                    elif case["outcome"] == "now":
                        wait_until(lambda: read_lines(self.logs[handler]), 20,
                                   message="the handler")
                    if "notice" in case:
                        # Drawn in the window (the engine spells a drive letter's scheme in
                        # lower case, as the URL Standard does).
                        shown = wait_until(lambda: next(
                            (w for w in app.request("widgets", xid=xid)
                             if w["text"].casefold() == case["notice"].casefold()), None), 20,
                            message=case["notice"])
                        self.assertTrue(shown["width"] > 0 and shown["height"] > 0, shown)
                    settle(1.5)
                    expected = {handler: [case["handed"]]} if "handed" in case else {}
                    self.assertEqual(self.handed(), expected)
                    # However many navigations the page made of one press: one question at most.
                    self.assertEqual(len(self.questions(app)),
                                     1 if case["outcome"] == "ask" else 0)
                    # The page stays where it is.
                    self.assertEqual(app.eval("return location.href"), self.server.url + page)
                finally:
                    app.close()
                    self.programs.remove(app)
                    for log in self.logs.values():
                        open(log, "w").close()

    def test_cancel_starts_nothing(self):
        app, xid = self.open_page(self.case_page("a click"))
        click(self.display, xid, 300, 300)
        question = self.question(app)
        click_widget(self.display, xid, wait_text(app, xid, "Cancelar"))
        wait_until(lambda: app.request("notices") == [], 10, message="the question gone")
        settle(1)
        self.assertEqual(read_lines(self.logs["orvelatest"]), [])

    def test_the_question_goes_with_the_page_that_asked(self):
        app, xid = self.open_page(self.case_page("a click"))
        click(self.display, xid, 300, 300)
        question = self.question(app)
        app.request("navigate", label="main", url=self.server.url + "/outra")
        app.wait_load(self.server.url + "/outra")
        app.wait_event(lambda e: e.get("event") == "notice" and e["kind"] == "removed" and
                       e["notice"] == question["notice"], 10)
        settle(1)
        self.assertEqual(read_lines(self.logs["orvelatest"]), [])

    def test_a_started_program_gets_the_users_environment(self):
        # Without a render node the program turns WebKit's DMABUF renderer off for the engine;
        # the mail program must not inherit that. A user's own setting is theirs to pass on.
        empty = os.path.join(self.home.root, "dri")
        os.mkdir(empty)
        cases = [("set for the engine", {VARIABLE: None}, None),
                 ("the user's own", {VARIABLE: "1"}, "1")]
        for name, env, expected in cases:
            with self.subTest(name):
                page = self.server.url + self.case_page("mail with a file to attach")
                app = self.launch(url=page,
                                  extra_env=dict(env, ORVELA_TEST_DRI_FOLDER=empty))
                try:
                    xid = app.window()
                    app.wait_load(page)
                    settle(0.5)
                    click(self.display, xid, 300, 300)
                    wait_until(lambda: os.path.exists(self.logs["mail"] + ".env"), 20,
                               message="the mail program")
                    settle(0.5)
                    with open(self.logs["mail"] + ".env") as f:
                        started = dict(line.split("=", 1) for line in f.read().splitlines()
                                       if "=" in line)
                    self.assertEqual(started.get(VARIABLE), expected)
                finally:
                    app.close()
                    self.programs.remove(app)
                    os.remove(self.logs["mail"] + ".env")

    def test_a_second_press_is_a_second_mail(self):
        app, xid = self.open_page(self.case_page("mail with a file to attach"))
        for n in (1, 2):
            click(self.display, xid, 300, 300)
            wait_until(lambda: len(read_lines(self.logs["mail"])) == n, 20, message=f"mail {n}")


if __name__ == "__main__":
    import unittest
    unittest.main()
