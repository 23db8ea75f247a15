"""The pages' processes run in WebKit's bubblewrap sandbox where it can run: judged from outside,
through the web process's own view of the file system (/proc/PID/root), a file in the user's
home is not there, while the profile is; without the tools the program says so once and shows
its page all the same."""

import os
import shutil

from orvela_test import E2ETestCase, RecordingServer, set_up_broken, wait_until
from shell_support import settle, web_processes

SECRET = b"the user's own secret, not for any page\n"


class WebSandbox(E2ETestCase):
    def setUp(self):
        super().setUp()
        if not (shutil.which("bwrap") and shutil.which("xdg-dbus-proxy")):
            set_up_broken("bubblewrap or xdg-dbus-proxy is not installed")
        self.server = RecordingServer()
        self.addCleanup(self.server.close)
        self.secret = os.path.join(self.home.root, "segredo.txt")
        with open(self.secret, "wb") as f:
            f.write(SECRET)

    def start(self, extra_env=None):
        app = self.launch(url=self.server.url + "/", extra_env=extra_env)
        app.wait_load(self.server.url + "/")
        return app, wait_until(lambda: web_processes(app.process.pid), 20, message="a web process")

    def test_a_web_process_cannot_see_the_users_home(self):
        downloads = os.path.join(self.home.root, "Downloads")
        os.makedirs(downloads)
        with open(os.path.join(downloads, "salvo.pdf"), "wb") as f:
            f.write(SECRET)
        app, pages = self.start()
        profile = os.path.join(self.home.env()["XDG_DATA_HOME"], "br.com.orvela.app")
        for pid in pages:
            root = f"/proc/{pid}/root"
            # The downloads folder is there to read, not to write (the kernel says, through
            # the process's own mounts).
            self.assertTrue(os.path.exists(root + downloads + "/salvo.pdf"))
            with open(f"/proc/{pid}/mountinfo") as f:
                mounts = {line.split()[4]: line.split()[5].split(",") for line in f}
            self.assertIn("ro", mounts.get(downloads, []), mounts.get(downloads))
            self.assertIn("rw", mounts.get(profile, []), mounts.get(profile))
            self.assertNotEqual(os.readlink(f"/proc/{pid}/ns/mnt"), os.readlink("/proc/self/ns/mnt"),
                                "the web process shares the program's mounts")
            self.assertTrue(os.path.isdir(root + profile), "the profile is missing inside")
            self.assertFalse(os.path.exists(root + self.secret), "the home's file is visible")
            self.assertFalse(os.path.exists(root + self.home.root + "/config"))
        # The page itself works.
        self.assertEqual(app.eval("return document.title"), "platform")
        app.kill(15)
        self.assertNotIn("isolamento", app.process.stderr.read().decode())

    def test_without_the_sandbox_it_says_so_once_and_shows_the_page(self):
        app, pages = self.start(extra_env={"ORVELA_TEST_SANDBOX": "off"})
        self.assertTrue(any(os.path.exists(f"/proc/{pid}/root{self.secret}") for pid in pages))
        self.assertEqual(app.eval("return document.title"), "platform")
        settle(0.5)
        app.kill(15)
        lines = [line for line in app.process.stderr.read().decode().splitlines()
                 if "isolamento" in line]
        self.assertEqual(lines, ["orvela: as páginas rodam sem o isolamento do bubblewrap "
                                 "(bubblewrap ou xdg-dbus-proxy não está instalado)"])


if __name__ == "__main__":
    import unittest
    unittest.main()
