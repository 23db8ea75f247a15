"""Addresses of other applications' schemes: mail goes at once on the user's click, any other
application only after the window has named it and the user pressed "Abrir", never from a frame,
never more than once per click, never a file or a drive letter. The handlers are recording
programs registered in the test's own XDG folders; what they were started with is read from the
files they write. Questions are answered with real clicks on the buttons GTK draws."""

import os
import time

from orvela_test import E2ETestCase, wait_until
from shell_support import (Platform, click, click_widget, keys, read_lines, register_handlers,
                           settle, wait_text, widgets)

VARIABLE = "WEBKIT_DISABLE_DMABUF_RENDERER"

# The whole window is one target: a click anywhere, or a key, runs the page's handler.
COVER = """<!doctype html><meta charset="utf-8"><title>{title}</title>
<style>html,body{{margin:0;height:100%}}#alvo{{width:100vw;height:100vh}}</style>
<div id="alvo" tabindex="0">alvo</div>
<script>
  const alvo = document.getElementById("alvo");
  alvo.focus();
  {script}
</script>"""

ROUTES = {
    "click": 'addEventListener("click", () => { location = "evil:click"; });',
    "key": 'addEventListener("keydown", () => { location = "evil:key"; });',
    "later": 'addEventListener("click", () => setTimeout(() => { location = "evil:later"; }, 900));',
    "open": 'addEventListener("click", () => { window.open("evil:open"); });',
    "form": ('const f = document.createElement("form"); f.method = "GET"; f.action = "evil:form";'
             'document.body.append(f); addEventListener("click", () => f.submit());'),
    "redirect": 'addEventListener("click", () => { location = "/para-evil"; });',
    "hundred": ('addEventListener("click", () => { for (let i = 0; i < 100; i++) {'
                ' const a = document.createElement("a"); a.href = "evil:cem-" + i; a.click(); } });'),
    "mail": ('addEventListener("click", () => {'
             ' location = "mailto:a@example.com?attach=/etc/passwd&subject=Oi"; });'),
    "drive": 'addEventListener("click", () => { location = "C:\\\\argv.exe"; });',
    "file": 'addEventListener("click", () => { location = "file:///etc/passwd"; });',
}

FRAMED = """<!doctype html><title>framed</title>
<style>html,body{{margin:0;height:100%}}iframe{{border:0;width:100vw;height:100vh}}</style>
<iframe sandbox="allow-scripts" src="{other}/frame"></iframe>"""
FRAME = """<!doctype html><style>html,body{margin:0;height:100%}</style><body>
<script>addEventListener("click", () => { location = "evil:frame"; });</script>"""


class OtherApplications(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.other = Platform(host="localhost", routes={"/frame": (200, FRAME)})
        self.addCleanup(self.other.close)
        routes = {f"/{name}": (200, COVER.format(title=name, script=script))
                  for name, script in ROUTES.items()}
        routes["/para-evil"] = (302, "evil:redirect")
        routes["/framed"] = (200, FRAMED.format(other=self.other.url))
        self.server = Platform(routes=routes)
        self.addCleanup(self.server.close)
        self.logs = register_handlers(self.home, {
            "evil": ["x-scheme-handler/evil"], "mail": ["x-scheme-handler/mailto"],
            "files": ["x-scheme-handler/file", "x-scheme-handler/c", "application/x-ms-dos-executable"]})
        self.site = f"127.0.0.1:{self.server.port}"

    def open_page(self, name):
        app = self.launch(url=self.server.url + f"/{name}")
        xid = app.window()
        app.wait_load(self.server.url + f"/{name}")
        settle(0.5)
        return app, xid

    def questions(self, app):
        return {e["notice"]: e for e in app.events
                if e.get("event") == "notice" and e["kind"] == "question"}

    def question(self, app, timeout=20):
        return app.wait_event(lambda e: e.get("event") == "notice" and e["kind"] == "question",
                              timeout)[1]

    def test_each_route_asks_first_naming_the_application(self):
        # (route, how the user acts, the address asked about)
        cases = [("click", "click", "evil:click"), ("key", "key", "evil:key"),
                 ("later", "click", "evil:later"), ("open", "click", "evil:open"),
                 ("form", "click", "evil:form?"), ("redirect", "click", "evil:redirect")]
        for name, act, address in cases:
            with self.subTest(name):
                app, xid = self.open_page(name)
                try:
                    if act == "click":
                        click(self.display, xid, 300, 300)
                    else:
                        keys(self.display, xid, "a")
                    question = self.question(app)
                    text = f"{self.site} quer abrir “{address}” com “Test evil”."
                    self.assertEqual(question["text"], text)
                    self.assertEqual(question["actions"], ["Abrir", "Cancelar"])
                    # The bar as GTK draws it.
                    wait_text(app, xid, text)
                    settle(1)
                    self.assertEqual(read_lines(self.logs["evil"]), [], "launched unasked")
                    click_widget(self.display, xid, wait_text(app, xid, "Abrir"))
                    wait_until(lambda: read_lines(self.logs["evil"]), 20, message="the handler")
                    settle(0.5)
                    self.assertEqual(read_lines(self.logs["evil"]), [address])
                finally:
                    app.close()
                    self.programs.remove(app)
                    open(self.logs["evil"], "w").close()

    def test_cancel_starts_nothing(self):
        app, xid = self.open_page("click")
        click(self.display, xid, 300, 300)
        question = self.question(app)
        click_widget(self.display, xid, wait_text(app, xid, "Cancelar"))
        wait_until(lambda: app.request("notices") == [], 10, message="the question gone")
        settle(1)
        self.assertEqual(read_lines(self.logs["evil"]), [])

    def test_the_question_goes_with_the_page_that_asked(self):
        app, xid = self.open_page("click")
        click(self.display, xid, 300, 300)
        question = self.question(app)
        app.request("navigate", label="main", url=self.server.url + "/outra")
        app.wait_load(self.server.url + "/outra")
        app.wait_event(lambda e: e.get("event") == "notice" and e["kind"] == "removed" and
                       e["notice"] == question["notice"], 10)
        settle(1)
        self.assertEqual(read_lines(self.logs["evil"]), [])

    def test_one_click_is_one_question_however_many_links_the_page_clicks(self):
        app, xid = self.open_page("hundred")
        click(self.display, xid, 300, 300)
        question = self.question(app)
        settle(2)
        self.assertEqual(list(self.questions(app)), [question["notice"]])
        self.assertEqual(question["text"], f"{self.site} quer abrir “evil:cem-0” com “Test evil”.")
        click_widget(self.display, xid, wait_text(app, xid, "Abrir"))
        wait_until(lambda: read_lines(self.logs["evil"]), 20, message="the handler")
        settle(1)
        self.assertEqual(read_lines(self.logs["evil"]), ["evil:cem-0"])

    def test_a_frame_inside_the_page_opens_nothing(self):
        app, xid = self.open_page("framed")
        wait_until(lambda: "/frame" in self.other.paths(), 10, message="the frame")
        settle(1)
        for _ in range(3):
            click(self.display, xid, 300, 300)
            settle(0.5)
        settle(1)
        self.assertEqual(self.questions(app), {})
        self.assertEqual(read_lines(self.logs["evil"]), [])

    def test_a_started_program_gets_the_users_environment(self):
        # Without a render node the program turns WebKit's DMABUF renderer off for the engine;
        # the mail program must not inherit that. A user's own setting is theirs to pass on.
        empty = os.path.join(self.home.root, "dri")
        os.mkdir(empty)
        cases = [("set for the engine", {VARIABLE: None}, None),
                 ("the user's own", {VARIABLE: "1"}, "1")]
        for name, env, expected in cases:
            with self.subTest(name):
                app = self.launch(url=self.server.url + "/mail",
                                  extra_env=dict(env, ORVELA_TEST_DRI_FOLDER=empty))
                try:
                    xid = app.window()
                    app.wait_load(self.server.url + "/mail")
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

    def test_mail_goes_at_once_without_attachments(self):
        app, xid = self.open_page("mail")
        click(self.display, xid, 300, 300)
        wait_until(lambda: read_lines(self.logs["mail"]), 20, message="the mail program")
        settle(1)
        self.assertEqual(read_lines(self.logs["mail"]), ["mailto:a@example.com?subject=Oi"])
        self.assertEqual(self.questions(app), {})
        # A second click is a second gesture: one more.
        click(self.display, xid, 300, 300)
        wait_until(lambda: len(read_lines(self.logs["mail"])) == 2, 20, message="the second")

    def test_files_and_drive_letters_are_never_handed_over(self):
        for name in ("drive", "file"):
            with self.subTest(name):
                app, xid = self.open_page(name)
                try:
                    click(self.display, xid, 300, 300)
                    settle(2)
                    self.assertEqual(self.questions(app), {})
                    self.assertEqual(read_lines(self.logs["files"]), [])
                finally:
                    app.close()
                    self.programs.remove(app)


if __name__ == "__main__":
    import unittest
    unittest.main()
