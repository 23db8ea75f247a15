"""The pages' processes run in WebKit's bubblewrap sandbox where it can run: judged from outside,
through the web process's own view of the file system (/proc/PID/root), a file in the user's
home is not there, while the profile is; without the tools, or where a bus of the session
names a socket that is gone, the program says so once and shows its page all the same."""

import os
import shutil
import subprocess

from orvela_test import E2ETestCase, RecordingServer, set_up_broken, wait_until
from shell_support import settle, web_processes

SECRET = b"the user's own secret, not for any page\n"

# The session's accessibility bus as at-spi2 registers it, answering with an address given.
ACCESSIBILITY_SERVICE = r'''
import sys
import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

class Bus(dbus.service.Object):
    @dbus.service.method("org.a11y.Bus", in_signature="", out_signature="s")
    def GetAddress(self):
        return sys.argv[1]

DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
name = dbus.service.BusName("org.a11y.Bus", bus)
Bus(bus, "/org/a11y/bus")
print("ready", flush=True)
GLib.MainLoop().run()
'''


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

    def accessibility_bus_named(self, address):
        """A stand-in for the session's accessibility bus registration, naming address."""
        if not self.home.bus_address:
            set_up_broken("the home has no session bus")
        service = subprocess.Popen(["/usr/bin/python3", "-c", ACCESSIBILITY_SERVICE, address],
                                   env=dict(os.environ,
                                            DBUS_SESSION_BUS_ADDRESS=self.home.bus_address),
                                   stdout=subprocess.PIPE, text=True)
        self.addCleanup(service.wait, 5)
        self.addCleanup(service.terminate)
        self.addCleanup(service.stdout.close)
        if service.stdout.readline().strip() != "ready":
            set_up_broken("the accessibility bus stand-in did not start")

    def test_a_bus_whose_socket_is_gone_keeps_it_off_and_says_so(self):
        # WebKit would bind the bus's folder into the sandbox, and end the program without it.
        gone = "unix:path=" + os.path.join(self.home.root, "gone", "bus")
        cases = [
            ("the session bus", {"DBUS_SESSION_BUS_ADDRESS": gone}, False),
            ("the accessibility bus named in the environment", {"AT_SPI_BUS_ADDRESS": gone}, False),
            ("the accessibility bus the session bus names", {}, True),
        ]
        for what, env, registered in cases:
            with self.subTest(what):
                if registered:
                    self.accessibility_bus_named(gone)
                app, pages = self.start(extra_env=env)
                self.assertTrue(any(os.path.exists(f"/proc/{pid}/root{self.secret}")
                                    for pid in pages), "the sandbox is on")
                self.assertEqual(app.eval("return document.title"), "platform")
                app.kill(15)
                lines = [line for line in app.process.stderr.read().decode().splitlines()
                         if "isolamento" in line]
                self.assertEqual(lines, ["orvela: as páginas rodam sem o isolamento do bubblewrap "
                                         "(um barramento D-Bus desta sessão não está acessível)"])

if __name__ == "__main__":
    import unittest
    unittest.main()
