"""A page whose process dies: the window says so and loads the page again once by itself; when it
dies again soon after, the message stays with a button to load it again."""

import json
import os
import signal
from pathlib import Path

from orvela_test import E2ETestCase, wait_until
from shell_support import Platform, click_widget, settle, texts, wait_text, web_processes

# The table the GTK and the Win32 tests share.
TABLE = json.loads((Path(__file__).resolve().parents[1] / "shell" / "cases" /
                    "crash_recovery.json").read_text())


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

    def test_the_steps_of_the_shared_table(self):
        title = TABLE["title"]
        loads = 1
        gone, button = [], None
        for step in TABLE["steps"]:
            with self.subTest(step["name"]):
                start = len(self.app.events)
                if step["act"] == "end":
                    gone = self.kill_web_process()
                    if not step["loads"]:
                        # The panel: its title and its line, and the button to press.
                        wait_text(self.app, self.xid, title)
                        wait_text(self.app, self.xid, step["detail"])
                        button = wait_text(self.app, self.xid, step["button"])
                else:
                    self.assertIsNotNone(button, "no button to press")
                    click_widget(self.display, self.xid, button)
                if step["loads"]:
                    loads += 1
                    if "then" in step:
                        wait_text(self.app, self.xid, step["then"])
                    self.app.wait_load(self.address, start=start)
                    wait_until(lambda: title not in texts(self.app, self.xid), 10,
                               message="the message to go")
                    self.assertFalse(set(gone) & set(web_processes(self.app.process.pid)))
                    self.assertEqual(self.app.eval("return document.title"), "platform")
                else:
                    # Nothing of its own: the page waits for the user.
                    settle(2)
                    self.assertIn(step["button"], texts(self.app, self.xid))
                self.assertEqual(self.requests(), loads)
        for case in TABLE["engine"]:
            with self.subTest(case["name"]):
                self.assertIn("gtk", case["not played"])


if __name__ == "__main__":
    import unittest
    unittest.main()
