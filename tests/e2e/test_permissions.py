"""Permission requests: the window asks, in Portuguese and naming the site; the answer is kept per
site in a file of the program's own, which a restart reads back."""

import json
import os
import stat

from orvela_test import E2ETestCase, wait_until
from shell_support import NotificationDesktop, Platform, click_widget, settle, texts, wait_text

ASK = ("window.resposta = null;"
       "Notification.requestPermission().then((r) => { window.resposta = r; });"
       "return Notification.permission")
STATE = ("const q = await navigator.permissions.query({name: 'notifications'});"
         "return [Notification.permission, q.state]")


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
        wait_text(app, xid, f"{site} quer mostrar notificações.")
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
        question = f"127.0.0.1:{self.allowed.port} quer mostrar notificações."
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
