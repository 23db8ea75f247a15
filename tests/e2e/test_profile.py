"""The per-user profile: what pages store survives a restart; no profile folder, no start."""

import errno
import os
import unittest

from orvela_test import LOCAL_ROOT, E2ETestCase, RecordingServer, run_x

IDENTIFIER = "br.com.orvela.app"
FATAL_PREFIX = "não foi possível abrir a Orvela: "


class Profile(E2ETestCase):
    def close_by_window(self, app):
        # The way a person ends the program; the engine must have written its stores by then.
        run_x(self.display, "wmctrl", "-i", "-c", hex(app.window()))
        self.assertEqual(app.wait_exit(), 0)

    def test_local_storage_survives_closing_the_window(self):
        app = self.launch(url="")
        app.wait_load(LOCAL_ROOT)
        self.assertEqual(app.eval("localStorage.setItem('k', 'v'); return localStorage.length"),
                         1)
        self.close_by_window(app)
        env = self.home.env()
        self.assertTrue(os.path.isdir(os.path.join(env["XDG_DATA_HOME"], IDENTIFIER)))
        self.assertTrue(os.path.isdir(os.path.join(env["XDG_CACHE_HOME"], IDENTIFIER)))

        again = self.launch(url="")
        again.wait_load(LOCAL_ROOT)
        self.assertEqual(again.eval("return localStorage.getItem('k')"), "v")

    def test_platform_cookie_survives_closing_the_window(self):
        server = RecordingServer()
        self.addCleanup(server.close)
        page = server.url + "/inicio"
        app = self.launch(url=page)
        app.wait_load(page)
        self.assertEqual(
            app.eval("document.cookie = 'sessao=abc123; max-age=3600; path=/';"
                     "return document.cookie"), "sessao=abc123")
        self.close_by_window(app)
        self.assertTrue(os.path.isfile(
            os.path.join(self.home.env()["XDG_DATA_HOME"], IDENTIFIER, "cookies.sqlite")))

        again = self.launch(url=page)
        again.wait_load(page)
        cookies = [r["headers"].get("Cookie") for r in server.requests if r["path"] == "/inicio"]
        self.assertEqual(cookies, [None, "sessao=abc123"])


class UnusableDataFolder(E2ETestCase):
    def test_start_up_fails_without_a_data_folder(self):
        blocker = os.path.join(self.home.root, "plain-file")
        with open(blocker, "w") as f:
            f.write("not a folder")
        cases = [
            # An absolute XDG_DATA_HOME is used as it is.
            ("XDG_DATA_HOME below a file", {"XDG_DATA_HOME": os.path.join(blocker, "data")},
             os.path.join(blocker, "data", IDENTIFIER)),
            # A relative one is ignored: ~/.local/share applies, and ~/.local is a file here.
            ("relative XDG_DATA_HOME, ~/.local a file",
             {"XDG_DATA_HOME": "data", "HOME": blocker},
             os.path.join(blocker, ".local", "share", IDENTIFIER)),
        ]
        for name, env, folder in cases:
            with self.subTest(name):
                app = self.launch(url="", extra_env=env)
                code = app.wait_exit()
                stderr = app.stderr()
                app.close()
                self.assertNotEqual(code, 0)
                fatal = [l for l in stderr.splitlines() if l.startswith(FATAL_PREFIX)]
                self.assertEqual(len(fatal), 1, stderr)
                self.assertIn(folder, fatal[0])
                self.assertTrue(fatal[0].endswith(": " + os.strerror(errno.ENOTDIR)), fatal[0])
                self.assertEqual(self.display.client_windows(), [])


if __name__ == "__main__":
    unittest.main()
