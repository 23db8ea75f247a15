"""Permission requests: the window asks, in Portuguese and naming the site; the answer is kept per
site in a file of the program's own, which a restart reads back."""

import json
import os
import stat
import time
from pathlib import Path

from orvela_test import E2ETestCase, run_x, wait_until
from shell_support import (NotificationDesktop, Platform, activate, click, click_widget, settle,
                           texts, wait_text, widgets)

ASK = ("window.resposta = null;"
       "Notification.requestPermission().then((r) => { window.resposta = r; });"
       "return Notification.permission")
# The question both back ends' tests share.
NOTIFICATIONS = next(c["text"] for c in json.loads(
    (Path(__file__).resolve().parents[1] / "shell" / "cases" / "permission_questions.json")
    .read_text())["cases"] if c["kind"] == "notifications")

STATE = ("const q = await navigator.permissions.query({name: 'notifications'});"
         "return [Notification.permission, q.state]")

# A page that puts its own button where the question's "Permitir" appears, and asks on a press:
# the second click of a double-click would land on the answer.
TRAP = """<!doctype html><meta charset="utf-8"><title>armadilha</title>
<body style="margin:0">
<button id="alvo" style="position:absolute;width:120px;height:60px">clique duas vezes</button>
<script>
  const p = new URLSearchParams(location.search);
  alvo.style.left = (p.get("x") - 60) + "px";
  alvo.style.top = (p.get("y") - 30) + "px";
  window.resposta = null;
  alvo.addEventListener("mousedown", () => {
    Notification.requestPermission().then((r) => { window.resposta = r; });
  });
</script>"""

# Damaged files of every shape: none may end the program.
DAMAGED = ['{"version": "2", "sites": {}}', "null", "[1]", '{"version": 1, "sites": null}',
           '{"version": 1, "sites": {"http://127.0.0.1:1": null}}', '{"version": 1, "sites": ',
           "\xff\xfe", '"allow"', "[" * 100000]


class Permissions(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.allowed = Platform()
        self.blocked = Platform()
        for s in (self.allowed, self.blocked):
            self.addCleanup(s.close)
        self.file = os.path.join(self.home.env()["XDG_DATA_HOME"], "br.com.orvela.app",
                                 "permissions.json")

    def open(self, server, extra_env=None):
        app = self.launch(url=server.url + "/", extra_env=extra_env)
        xid = app.window()
        app.wait_load(server.url + "/")
        return app, xid

    def answer(self, app, xid, server, button):
        self.assertEqual(app.eval(ASK), "default")
        site = f"127.0.0.1:{server.port}"
        wait_text(app, xid, NOTIFICATIONS.format(site=site))
        self.assertIn("Bloquear", texts(app, xid))
        click_widget(self.display, xid, wait_text(app, xid, button))
        return wait_until(lambda: app.eval("return window.resposta"), 20, message="the answer")

    def kept(self):
        with open(self.file) as f:
            return json.load(f)["sites"]

    def test_answers_are_asked_for_kept_per_site_and_read_back(self):
        app, xid = self.open(self.allowed)
        self.assertEqual(self.answer(app, xid, self.allowed, "Permitir"), "granted")
        wait_until(lambda: "Permitir" not in texts(app, xid), 10, message="the question to go")
        self.assertEqual(app.eval(STATE), ["granted", "granted"])
        app.close()

        app, xid = self.open(self.blocked)
        self.assertEqual(self.answer(app, xid, self.blocked, "Bloquear"), "denied")
        self.assertEqual(app.eval(STATE), ["denied", "denied"])
        app.close()

        # The file: the user's alone, one answer per site.
        mode = stat.S_IMODE(os.stat(self.file).st_mode)
        self.assertEqual(mode, 0o600)
        self.assertEqual(self.kept(), {self.allowed.url: {"notifications": "allow"},
                                       self.blocked.url: {"notifications": "block"}})
        self.assertEqual([n for n in os.listdir(os.path.dirname(self.file))
                          if n.startswith("permissions.json.")], [])

        # After a restart each site has its answer, and nobody is asked again.
        for server, state in [(self.allowed, "granted"), (self.blocked, "denied")]:
            with self.subTest(state):
                app, xid = self.open(server)
                if state == "granted":
                    # (The engine shows a refusal kept from an earlier run as "default".)
                    self.assertEqual(app.eval(STATE), [state, state])
                app.eval("Notification.requestPermission().then((r) => { window.resposta = r; });"
                         "return 1")
                self.assertEqual(wait_until(lambda: app.eval("return window.resposta"), 20,
                                            message="the answer"), state)
                settle(0.5)
                self.assertNotIn("Permitir", texts(app, xid))
                app.close()

    def test_a_question_left_unanswered_is_dropped_with_its_page_and_not_kept(self):
        app, xid = self.open(self.allowed)
        self.assertEqual(app.eval(ASK), "default")
        question = NOTIFICATIONS.format(site=f"127.0.0.1:{self.allowed.port}")
        wait_text(app, xid, question)
        start = len(app.events)
        app.eval(f"location.href = {self.allowed.url + '/outra'!r}; return 1")
        app.wait_load(self.allowed.url + "/outra", start=start)
        wait_until(lambda: question not in texts(app, xid), 10, message="the question to go")
        app.close()
        # Refused for that run only: the next run asks again.
        self.assertFalse(os.path.exists(self.file))
        app, xid = self.open(self.allowed)
        self.assertEqual(app.eval(ASK), "default")
        wait_text(app, xid, question)


    def question_button(self, app, xid, name):
        return next((w for w in widgets(app, xid) if w["text"] == name), None)

    def fresh_site(self):
        # The engine keeps a dropped question's refusal for the rest of the run, per origin:
        # each question comes from an origin of its own.
        server = Platform(routes={"/armadilha": (200, TRAP)})
        self.addCleanup(server.close)
        return server

    def test_a_double_click_on_the_page_does_not_answer_the_question(self):
        app, xid = self.open(self.allowed)
        # Where "Permitir" shows with the pointer out of the way; then a page button there.
        self.assertEqual(app.eval(ASK), "default")
        allow = wait_text(app, xid, "Permitir")
        x, y = allow["x"] + allow["width"] // 2, allow["y"] + allow["height"] // 2
        for gap_ms in (60, 150, 250, 350, 500):
            with self.subTest(gap_ms=gap_ms):
                site = self.fresh_site()
                trap = f"{site.url}/armadilha?x={x}&y={y}"
                start = len(app.events)
                app.eval(f"location.href = {trap!r}; return 1")
                app.wait_load(trap, start=start)
                wait_until(lambda: self.question_button(app, xid, "Permitir") is None, 10,
                           message="the earlier question to go")
                activate(self.display, xid)
                run_x(self.display, "xdotool", "mousemove", "--window", str(xid), str(x), str(y),
                      "click", "--repeat", "2", "--delay", str(gap_ms), "1")
                # The question is there, not answered, and not under the pointer.
                shown = wait_text(app, xid, "Permitir")
                settle(0.3)
                self.assertIsNone(app.eval("return window.resposta"))
                self.assertFalse(os.path.exists(self.file))
                inside = (shown["x"] <= x < shown["x"] + shown["width"] and
                          shown["y"] <= y < shown["y"] + shown["height"])
                self.assertFalse(inside, f"'Permitir' at {shown} is under the pointer ({x}, {y})")
        # The question itself still works, for a click meant for it.
        click_widget(self.display, xid, wait_text(app, xid, "Permitir"))
        self.assertEqual(wait_until(lambda: app.eval("return window.resposta"), 20,
                                    message="the answer"), "granted")
        self.assertEqual(list(self.kept().values()), [{"notifications": "allow"}])

    def test_a_question_takes_no_answer_in_its_first_moment(self):
        app, xid = self.open(self.allowed)
        early = 0
        for attempt in range(6):
            site = self.fresh_site()
            start = len(app.events)
            app.eval(f"location.href = {site.url + '/'!r}; return 1")
            app.wait_load(site.url + "/", start=start)
            wait_until(lambda: self.question_button(app, xid, "Permitir") is None, 10,
                       message="the earlier question to go")
            asked = time.monotonic()
            self.assertEqual(app.eval(ASK), "default")

            def in_place():
                w = self.question_button(app, xid, "Permitir")
                return w if w and w["x"] >= 0 and w["y"] >= 0 else None
            allow = wait_until(in_place, 10, interval=0.02, message="the question")
            click(self.display, xid, allow["x"] + allow["width"] // 2,
                  allow["y"] + allow["height"] // 2)
            if time.monotonic() - asked > 0.6:
                continue  # too slow to tell: the click may have come after the moment
            early += 1
            settle(0.3)
            self.assertIsNone(app.eval("return window.resposta"))
            self.assertFalse(os.path.exists(self.file))
            if early == 2:
                break
        self.assertGreater(early, 0, "no click came within the question's first moment")
        # After the moment the same click answers.
        click_widget(self.display, xid, wait_text(app, xid, "Permitir"))
        self.assertEqual(wait_until(lambda: app.eval("return window.resposta"), 20,
                                    message="the answer"), "granted")

    def test_a_blob_page_is_named_by_the_origin_its_answer_is_kept_for(self):
        app, xid = self.open(self.allowed)
        made = app.eval("const b = new Blob(['<!doctype html><title>blob</title><p>blob'],"
                        " {type: 'text/html'}); const u = URL.createObjectURL(b);"
                        "location.href = u; return u")
        self.assertTrue(made.startswith("blob:" + self.allowed.url + "/"), made)
        app.wait_load(made)
        self.assertEqual(app.eval(ASK), "default")
        question = wait_text(app, xid, NOTIFICATIONS.format(site=f"127.0.0.1:{self.allowed.port}"))
        self.assertNotIn("Esta página", question["text"])
        click_widget(self.display, xid, wait_text(app, xid, "Bloquear"))
        wait_until(lambda: app.eval("return window.resposta"), 20, message="the answer")
        self.assertEqual(self.kept(), {self.allowed.url: {"notifications": "block"}})

    def test_a_damaged_file_never_ends_the_program(self):
        os.makedirs(os.path.dirname(self.file), exist_ok=True)
        for text in DAMAGED:
            with self.subTest(text=text[:40]):
                with open(self.file, "w", encoding="utf-8", errors="surrogateescape") as f:
                    f.write(text)
                app, xid = self.open(self.allowed)
                self.assertEqual(app.eval(ASK), "default")
                wait_text(app, xid, NOTIFICATIONS.format(site=f"127.0.0.1:{self.allowed.port}"))
                self.assertIsNone(app.process.poll())
                app.close()

    def test_a_kept_answer_is_forgotten_from_the_pages_menu(self):
        desktop = NotificationDesktop(self.home.root)
        self.addCleanup(desktop.close)
        app, xid = self.open(self.allowed, extra_env=desktop.env())
        self.assertEqual(self.answer(app, xid, self.allowed, "Permitir"), "granted")
        self.assertEqual(self.kept(), {self.allowed.url: {"notifications": "allow"}})
        app.eval("new Notification('Antes', {body: 'permitido'}); return 1")
        wait_until(desktop.shown, 20, message="the notification while allowed")
        # The page's own menu, with the mouse and the keyboard as a user would.
        click(self.display, xid, 600, 500, button=3)
        wait_until(lambda: "Permissões deste site…" in texts(app, 0), 10, message="the menu")
        before = self.display.client_windows()
        run_x(self.display, "xdotool", "key", "Up", "Return")
        dialog = wait_until(lambda: [w for w in self.display.client_windows()
                                     if w not in before], 10, message="the dialog")[0]
        wait_text(app, dialog, "Mostrar notificações: permitido")
        click_widget(self.display, dialog, wait_text(app, dialog, "Esquecer"))
        wait_until(lambda: self.kept() == {}, 10, message="the answer to be forgotten")
        click_widget(self.display, dialog, wait_text(app, dialog, "Fechar"))
        wait_until(lambda: dialog not in self.display.client_windows(), 10,
                   message="the dialog to close")
        # The engine's web process still holds the grant; the desktop gets nothing from now on.
        app.eval("const n = new Notification('Depois', {body: 'esquecido'});"
                 "window.fim = null; n.onshow = () => { window.fim = 'show'; };"
                 "n.onclose = () => { window.fim = 'close'; }; return 1")
        wait_until(lambda: app.eval("return window.fim"), 20, message="the page's notification")
        settle(0.5)
        self.assertEqual(desktop.shown(), ["Antes|permitido"])
        app.close()
        # The next run asks again.
        app, xid = self.open(self.allowed)
        self.assertEqual(app.eval(ASK), "default")
        wait_text(app, xid, NOTIFICATIONS.format(site=f"127.0.0.1:{self.allowed.port}"))

    def test_a_granted_notification_reaches_the_desktop(self):
        desktop = NotificationDesktop(self.home.root)
        self.addCleanup(desktop.close)
        app, xid = self.open(self.allowed, extra_env=desktop.env())
        self.assertEqual(self.answer(app, xid, self.allowed, "Permitir"), "granted")
        app.eval("new Notification('Nova mensagem', {body: 'Olá da plataforma'}); return 1")
        wait_until(desktop.shown, 20, message="the notification")
        self.assertEqual(desktop.shown(), ["Nova mensagem|Olá da plataforma"])


if __name__ == "__main__":
    import unittest
    unittest.main()
