"""Smoke test of the shipped program: the release build, which has no test seams, seen only from
outside. What X11 reports about its window, what a loopback server was asked for, the pixels of
a screenshot, and exit codes."""

import os
import re
import socket

from orvela_test import (ORVELA_BIN, E2ETestCase, RecordingServer, run_x, wait_until,
                         web_process_environment)
from screen import colour_counts, window_pixels

MODULE = os.environ.get("ORVELA_MODULE", "")
# The offline page's colours (dist/index.html): the page, and the button and heading.
PAGE = (250, 247, 242)
INK = (29, 27, 24)
# The platform page the server serves is one colour the offline page does not have.
GREEN = (0, 160, 80)
PLATFORM_PAGE = ("<!doctype html><title>plataforma</title>"
                 "<body style='margin:0;background:rgb(0, 160, 80)'></body>")


def columns_of(raw, width, colour):
    """The leftmost and rightmost column holding the colour, or None."""
    needle = bytes(colour)
    left, right = width, -1
    for row in range(len(raw) // (width * 3)):
        line = raw[row * width * 3:(row + 1) * width * 3]
        at = line.find(needle)
        while at != -1 and at % 3:
            at = line.find(needle, at + 1)
        if at == -1:
            continue
        end = line.rfind(needle)
        while end % 3:
            end = line.rfind(needle, 0, end)
        left, right = min(left, at // 3), max(right, end // 3)
    return (left, right) if right >= 0 else None


class ShippedProgram(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.server = RecordingServer(pages={"/inicio": PLATFORM_PAGE})
        self.addCleanup(self.server.close)

    def start(self, url, **kwargs):
        """Launches the program (no control channel: it has none) and finds its window."""
        app = self.launch(url=url, control=False, **kwargs)
        xid = wait_until(lambda: self.window_of(app), 30, message="the program's window")
        return app, xid

    def window_of(self, app):
        if app.process.poll() is not None:
            raise AssertionError(f"the program ended with {app.process.returncode}: "
                                 f"{app.stderr()}")
        for window in self.display.client_windows():
            pid = run_x(self.display, "xprop", "-id", str(window), "_NET_WM_PID", check=False)
            if pid.strip().endswith(f"= {app.process.pid}"):
                return window
        return None

    def wm_state(self, xid):
        out = run_x(self.display, "xprop", "-id", str(xid), "WM_STATE", check=False)
        found = re.search(r"window state: (\w+)", out)
        return found.group(1) if found else ""

    def close_by_window(self, app, xid):
        run_x(self.display, "wmctrl", "-i", "-c", hex(xid))
        self.assertEqual(app.wait_exit(), 0)

    def test_window_start_url_and_closing(self):
        # Neither the files nor the run react to the test build's seams.
        for path in (ORVELA_BIN, MODULE):
            with open(path, "rb") as f:
                self.assertFalse(b"ORVELA_TEST_" in f.read(), f"{path} names a test seam")
        control = os.path.join(self.home.root, "control.sock")
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(listener.close)
        listener.bind(control)
        listener.listen(1)
        listener.setblocking(False)
        seams = {"ORVELA_TEST_CONTROL": control, "ORVELA_TEST_FAIL_WEBVIEW": "1"}

        app, xid = self.start(self.server.url + "/inicio", extra_env=seams)
        self.assertEqual(run_x(self.display, "xdotool", "getwindowname", str(xid)).strip(),
                         "Orvela")
        info = run_x(self.display, "xwininfo", "-id", str(xid))
        self.assertEqual((int(re.search(r"Width: (\d+)", info).group(1)),
                          int(re.search(r"Height: (\d+)", info).group(1))), (1280, 820))
        hints = run_x(self.display, "xprop", "-id", str(xid), "WM_NORMAL_HINTS")
        self.assertIn("program specified minimum size: 380 by 600", hints)
        self.assertNotIn("maximum size", hints)

        wait_until(lambda: "/inicio" in self.server.paths(), 30, message="the start URL")
        wait_until(lambda: colour_counts(window_pixels(self.display, xid)[2])[GREEN] >
                   0.9 * 1280 * 820, 30, interval=0.2, message="the platform page on screen")
        with self.assertRaises(BlockingIOError):
            listener.accept()
        self.close_by_window(app, xid)

    def test_renderer_follows_the_machine(self):
        # Whether this machine has a render node the program could use, judged here.
        def openable(path):
            try:
                os.close(os.open(path, os.O_RDWR))
                return True
            except OSError:
                return False
        try:
            nodes = [n for n in os.listdir("/dev/dri") if n.startswith("renderD")]
        except OSError:
            nodes = []
        expected = None if any(openable(os.path.join("/dev/dri", n)) for n in nodes) else "1"
        app, xid = self.start(self.server.url + "/inicio",
                              extra_env={"WEBKIT_DISABLE_DMABUF_RENDERER": None})
        env = wait_until(lambda: web_process_environment(app.process.pid), 30,
                         message="the web process")
        self.assertEqual(env.get("WEBKIT_DISABLE_DMABUF_RENDERER"), expected)
        self.close_by_window(app, xid)

    def test_offline_page_when_the_start_url_is_not_absolute(self):
        # The second names the server without being an absolute URL.
        for url in ["", f"127.0.0.1:{self.server.port}/inicio"]:
            with self.subTest(url=url):
                app, xid = self.start(url)

                def offline_page_shown():
                    width, height, raw = window_pixels(self.display, xid)
                    counts = colour_counts(raw)
                    ink = columns_of(raw, width, INK)
                    return (counts[PAGE] > 0.6 * width * height and counts[INK] > 1500 and
                            counts[GREEN] == 0 and ink is not None and
                            abs((ink[0] + ink[1]) / 2 - width / 2) < 20)

                wait_until(offline_page_shown, 30, interval=0.2,
                           message="the offline page, centred, on screen")
                self.close_by_window(app, xid)
        self.assertEqual(self.server.paths(), [])

    def test_a_later_launch_hands_off_and_ends(self):
        first, xid = self.start("")
        run_x(self.display, "xdotool", "windowminimize", str(xid))
        wait_until(lambda: self.wm_state(xid) == "Iconic", 10, message="minimised")
        later = self.launch(url="", control=False, args=["--abrir"])
        self.assertEqual(later.wait_exit(30), 0)
        # The running instance brought its window back; the later one showed none.
        wait_until(lambda: self.wm_state(xid) == "Normal", 10, message="restored")
        wait_until(lambda: self.display.active_window() == xid, 10, message="active")
        self.assertEqual(self.display.client_windows(), [xid])
        self.assertIsNone(first.process.poll())
        self.close_by_window(first, xid)


if __name__ == "__main__":
    import unittest
    unittest.main()
