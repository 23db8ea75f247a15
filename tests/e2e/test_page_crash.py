"""A page whose process dies: the window says so and loads the page again once by itself; when it
dies again soon after, the message stays with a button to load it again."""

import os
import signal

from orvela_test import E2ETestCase, wait_until
from shell_support import Platform, click_widget, settle, texts, wait_text, web_processes

TITLE = "Esta página parou de funcionar."
RELOADED = "A página parou de funcionar e foi carregada de novo."
BUTTON = "Recarregar"


class PageCrash(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.server = Platform()
        self.addCleanup(self.server.close)
        self.address = self.server.url + "/inicio"
        self.app = self.launch(url=self.address)
        self.xid = self.app.window()
        self.app.wait_load(self.address)

    def kill_web_process(self):
        """Kills the page's process (every web process of the program: there may be a spare)."""
        pids = web_processes(self.app.process.pid)
        self.assertTrue(pids)
        for pid in pids:
            os.kill(pid, signal.SIGKILL)
        wait_until(lambda: not set(pids) & set(web_processes(self.app.process.pid)), 10,
                   message="the web processes to end")
        return pids

    def requests(self):
        return self.server.paths().count("/inicio")

    def test_first_death_reloads_a_second_one_soon_after_waits_for_the_user(self):
        gone = self.kill_web_process()
        start = len(self.app.events)
        wait_text(self.app, self.xid, RELOADED)
        self.app.wait_load(self.address, start=start)
        self.assertEqual(self.requests(), 2)
        self.assertFalse(set(gone) & set(web_processes(self.app.process.pid)))
        self.assertEqual(self.app.eval("return location.href"), self.address)

        # Again, well within the short time: no reload of its own this time.
        self.kill_web_process()
        wait_text(self.app, self.xid, TITLE)
        button = wait_text(self.app, self.xid, BUTTON)
        settle(2)
        self.assertEqual(self.requests(), 2)
        self.assertIn(BUTTON, texts(self.app, self.xid))

        start = len(self.app.events)
        click_widget(self.display, self.xid, button)
        self.app.wait_load(self.address, start=start)
        self.assertEqual(self.requests(), 3)
        wait_until(lambda: TITLE not in texts(self.app, self.xid), 10, message="the message to go")
        self.assertEqual(self.app.eval("return document.title"), "platform")


if __name__ == "__main__":
    import unittest
    unittest.main()
