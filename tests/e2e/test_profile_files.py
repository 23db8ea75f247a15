"""The profile is the user's alone: files 0600, folders 0700, an older profile's loose modes
closed; a profile that cannot be written is said once on stderr and the window still opens."""

import os
import signal
import stat
import subprocess
import time
import unittest

from orvela_test import E2ETestCase, Home, RecordingServer, run_x, set_up_broken, wait_until

IDENTIFIER = "br.com.orvela.app"

# Writes cookies and local storage as fast as it can, and says when it has been at it a while.
BUSY_PAGE = """<!doctype html><title>platform</title><script>
let n = 0;
const timer = setInterval(() => {
  document.cookie = 'c' + (n % 50) + '=' + n + '; max-age=3600; path=/';
  try { localStorage.setItem('k' + (n % 50), String(n)); } catch (e) {}
  if (++n === 200) fetch('/busy');
}, 5);
</script>"""


def loose_entries(root):
    """Entries below root (root included) that group or others may use."""
    found = []
    for folder, dirs, files in os.walk(root):
        for name in [""] + dirs + files:
            path = os.path.join(folder, name) if name else folder
            mode = os.lstat(path).st_mode
            if stat.S_ISLNK(mode):
                continue
            if stat.S_IMODE(mode) & 0o077:
                found.append((os.path.relpath(path, root), oct(stat.S_IMODE(mode))))
    return found


class ProfileModes(E2ETestCase):
    def test_profile_is_private_after_a_run(self):
        env = self.home.env()
        data = os.path.join(env["XDG_DATA_HOME"], IDENTIFIER)
        cache = os.path.join(env["XDG_CACHE_HOME"], IDENTIFIER)
        # An older profile, made with the usual umask.
        os.makedirs(os.path.join(data, "storage"))
        with open(os.path.join(data, "storage", "old.db"), "w") as f:
            f.write("x")
        with open(os.path.join(data, "cookies.sqlite"), "w"):
            pass
        for path, mode in ((data, 0o755), (os.path.join(data, "storage"), 0o755),
                           (os.path.join(data, "storage", "old.db"), 0o644),
                           (os.path.join(data, "cookies.sqlite"), 0o644)):
            os.chmod(path, mode)
        self.assertNotEqual(loose_entries(data), [])

        server = RecordingServer({"/inicio": BUSY_PAGE})
        self.addCleanup(server.close)
        app = self.launch(url=server.url + "/inicio")
        app.wait_load(server.url + "/inicio")
        wait_until(lambda: "/busy" in server.paths(), 30, message="the page's writes")
        run_x(self.display, "wmctrl", "-i", "-c", hex(app.window()))
        self.assertEqual(app.wait_exit(), 0)

        for root in (data, cache):
            self.assertEqual(loose_entries(root), [], root)
        written = [os.path.join(folder, f) for folder, _, files in os.walk(data) for f in files]
        self.assertIn(os.path.join(data, "cookies.sqlite"), written)
        self.assertGreater(len(written), 2, written)
        # Missing parents were made private too.
        self.assertEqual(stat.S_IMODE(os.stat(env["XDG_CACHE_HOME"]).st_mode), 0o700)


class UnwritableProfile(E2ETestCase):
    """As the user nobody, whose modes count (root writes anywhere)."""

    def setUp(self):
        super().setUp()
        # Under CI a run that cannot act as nobody has not tested the modes: a failure there.
        if os.geteuid() != 0:
            set_up_broken("needs root to act as the user nobody")
        import pwd
        try:
            self.nobody = pwd.getpwnam("nobody")
        except KeyError:
            set_up_broken("there is no user nobody")
        self.server = RecordingServer({"/inicio": BUSY_PAGE})
        self.addCleanup(self.server.close)

    def run_as_nobody(self, read_only):
        home = Home()
        self.addCleanup(home.cleanup)
        env = home.env()
        folders = {"data": os.path.join(env["XDG_DATA_HOME"], IDENTIFIER),
                   "cache": os.path.join(env["XDG_CACHE_HOME"], IDENTIFIER)}
        for path in folders.values():
            os.makedirs(path)
        for folder, _, _ in os.walk(home.root):
            os.chown(folder, self.nobody.pw_uid, self.nobody.pw_gid)
        os.chmod(folders[read_only], 0o500)

        run_env = dict(self.display.env())
        run_env.update(env)
        run_env.update({"ORVELA_URL": self.server.url + "/inicio", "NO_AT_BRIDGE": "1",
                        "LIBGL_ALWAYS_SOFTWARE": "1", "WEBKIT_DISABLE_DMABUF_RENDERER": "1",
                        "GDK_BACKEND": "x11"})
        for key in [k for k in run_env if k.startswith("ORVELA_TEST")] + ["DBUS_SESSION_BUS_ADDRESS"]:
            run_env.pop(key, None)
        windows_before = set(self.display.client_windows())
        process = subprocess.Popen([os.environ["ORVELA_BIN"]], env=run_env, cwd=home.root,
                                   user=self.nobody.pw_uid, group=self.nobody.pw_gid,
                                   extra_groups=[], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, start_new_session=True)
        failure = None
        title = ""
        try:
            window = wait_until(lambda: set(self.display.client_windows()) - windows_before, 60,
                                message="the window")
            title = run_x(self.display, "xprop", "-id", hex(next(iter(window))), "WM_NAME")
            # The page goes on writing for a while: long enough for a flood.
            wait_until(lambda: "/busy" in self.server.paths(), 60, message="the page's writes")
            time.sleep(2)
        except AssertionError as e:
            failure = e
        finally:
            os.killpg(process.pid, signal.SIGTERM)
            _, stderr = process.communicate(timeout=30)
        lines = stderr.decode(errors="replace").splitlines()
        if failure:
            raise AssertionError(f"{failure}; exit {process.returncode}, stderr: {lines[:20]}")
        return folders[read_only], title, lines

    def test_one_line_about_it_and_the_window_opens(self):
        for read_only in ("data", "cache"):
            with self.subTest(read_only):
                folder, title, lines = self.run_as_nobody(read_only)
                self.assertIn('"Orvela"', title)
                about = [line for line in lines if folder in line]
                shown = f"{len(lines)} lines, the first: {lines[:6]}"
                self.assertEqual(len(about), 1, shown)
                self.assertTrue(about[0].startswith(f"orvela: o perfil em {folder} não pode ser "
                                                    "gravado ("), about[0])
                self.assertLessEqual(len(lines), 3, shown)


if __name__ == "__main__":
    unittest.main()
