"""Start-up and the main window, with the real program under Xvfb + openbox."""

import os
import re
import subprocess
import time
import unittest

from orvela_test import (LOCAL_ROOT, ORVELA_BIN, PLATFORM_HOST, E2ETestCase, RecordingServer,
                         require_binary, run_x, wait_until)


class MainWindow(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.server = RecordingServer()
        self.addCleanup(self.server.close)

    def test_window_attributes_as_x11_reports_them(self):
        app = self.launch(url=self.server.url + "/inicio")
        xid = app.window()
        app.wait_load(self.server.url + "/inicio")
        self.assertEqual(run_x(self.display, "xdotool", "getwindowname", str(xid)).strip(),
                         "Orvela")
        info = run_x(self.display, "xwininfo", "-id", str(xid))
        width = int(re.search(r"Width: (\d+)", info).group(1))
        height = int(re.search(r"Height: (\d+)", info).group(1))
        self.assertEqual((width, height), (1280, 820))
        hints = run_x(self.display, "xprop", "-id", str(xid), "WM_NORMAL_HINTS")
        self.assertIn("program specified minimum size: 380 by 600", hints)
        self.assertNotIn("maximum size", hints)
        # One window only, and it is ours.
        self.assertEqual(self.display.client_windows(), [xid])
        self.assertEqual(app.request("windows"), ["main"])

    def test_a_second_window_labelled_main_is_refused(self):
        app = self.launch(url="")
        app.wait_load(LOCAL_ROOT)
        with self.assertRaisesRegex(RuntimeError, "main"):
            app.request("createWindow", label="main")
        self.assertEqual(app.request("windows"), ["main"])

    def test_start_url_is_cleaned_by_the_parser_and_requested(self):
        # Spaces around are stripped; tab and newline inside are removed.
        messy = "  " + self.server.url + "/ini\tcio?a=\n1  "
        app = self.launch(url=messy)
        app.wait_load(self.server.url + "/inicio?a=1")
        self.assertIn("/inicio?a=1", self.server.paths())
        self.assertEqual(app.eval("return location.href"), self.server.url + "/inicio?a=1")

    def test_unusable_start_urls_open_the_local_root(self):
        # Some of these name the server without being absolute URLs; none may reach it.
        address = f"127.0.0.1:{self.server.port}"
        for value in ["", "inicio", "index.html", "https://", "example.com", "/inicio",
                      f"{address}/inicio", f"//{address}/inicio", f"/{address}/inicio"]:
            with self.subTest(value=value):
                app = self.launch(url=value)
                try:
                    app.wait_load(LOCAL_ROOT)
                    self.assertEqual(app.eval("return location.href"), LOCAL_ROOT)
                finally:
                    app.close()
        # The server records what it is sent: a usable start URL shows up, and only that.
        app = self.launch(url=self.server.url + "/depois")
        app.wait_load(self.server.url + "/depois")
        self.assertEqual(self.server.paths(), ["/depois"])

    def test_closing_the_window_exits_zero(self):
        app = self.launch(url=self.server.url + "/inicio")
        xid = app.window()
        app.wait_load()
        run_x(self.display, "wmctrl", "-i", "-c", hex(xid))
        self.assertEqual(app.wait_exit(), 0)


class ScaledDisplay(E2ETestCase):
    """Sizes are logical: at 200 % the client area and its minimum double."""

    size = "3000x2000x24"

    def test_sizes_follow_the_scale_factor(self):
        app = self.launch(url="", extra_env={"GDK_SCALE": "2"})
        xid = app.window()
        app.wait_load(LOCAL_ROOT)
        info = run_x(self.display, "xwininfo", "-id", str(xid))
        width = int(re.search(r"Width: (\d+)", info).group(1))
        height = int(re.search(r"Height: (\d+)", info).group(1))
        self.assertEqual((width, height), (2560, 1640))
        hints = run_x(self.display, "xprop", "-id", str(xid), "WM_NORMAL_HINTS")
        self.assertIn("program specified minimum size: 760 by 1200", hints)
        self.assertEqual(app.eval("return [innerWidth, innerHeight, devicePixelRatio]"),
                         [1280, 820, 2])


class StartPage(E2ETestCase):
    """ORVELA_URL unset or not valid UTF-8: the built-in start page. The test build's platform
    host is a name under .invalid, which never resolves (RFC 6761), so its load fails here."""

    def test_unset_or_invalid_utf8_open_the_built_in_page(self):
        self.assertTrue(PLATFORM_HOST.endswith(".invalid"),
                        f"the test build's platform host {PLATFORM_HOST!r} might resolve")
        expected = f"https://{PLATFORM_HOST}/inicio"
        for name, kwargs in [("unset", {"unset_url": True}),
                             ("invalid UTF-8", {"url": b"http://127.0.0.1:9/\xff"}),
                             ("lone surrogate", {"url": b"http://127.0.0.1:9/\xed\xa0\x80"})]:
            with self.subTest(name):
                app = self.launch(**kwargs)
                try:
                    app.window()
                    # Unreachable here: the engine reports the failed load of that address.
                    failed = app.wait_event(lambda e: e.get("event") == "load-failed")[1]
                    self.assertEqual(failed["uri"], expected)
                finally:
                    app.close()


class FatalStart(unittest.TestCase):
    def setUp(self):
        require_binary(self)

    def test_no_display_reports_and_fails(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["ORVELA_URL"] = ""
        result = subprocess.run([ORVELA_BIN], env=env, capture_output=True, timeout=60)
        self.assertNotEqual(result.returncode, 0)
        lines = result.stderr.decode().splitlines()
        self.assertTrue(any(l.startswith("não foi possível abrir a Orvela: ") for l in lines),
                        lines)


class FailingSetupHook(E2ETestCase):
    def test_web_view_failure_reports_and_leaves_no_window(self):
        app = self.launch(url="", extra_env={"ORVELA_TEST_FAIL_WEBVIEW": "1"})
        code = app.wait_exit()
        self.assertNotEqual(code, 0)
        self.assertIn("não foi possível abrir a Orvela: the web view could not be created",
                      app.stderr())
        self.assertEqual(self.display.client_windows(), [])



class LateWebView(E2ETestCase):
    """A main window whose web view is handed over only after the window exists."""

    def test_start_page_and_bridge_wait_for_the_web_view(self):
        app = self.launch(url="", extra_env={"ORVELA_TEST_WEBVIEW_DELAY_MS": "1500"})
        mapped = app.wait_event(lambda e: e.get("event") == "mapped")[1]
        load = app.wait_load(LOCAL_ROOT)
        # The page was opened only once the web view was ready, not when the window came.
        self.assertGreater(load["t"] - mapped["t"], 1000)
        self.assertEqual([e["uri"] for e in app.loads()], [LOCAL_ROOT])
        got = app.eval("return await window.__orvela_host__.invoke('app|version')")
        self.assertEqual(got, "0.1.0")

    def test_a_main_web_view_failing_later_ends_the_start(self):
        app = self.launch(url="", extra_env={"ORVELA_TEST_WEBVIEW_DELAY_MS": "500",
                                             "ORVELA_TEST_FAIL_WEBVIEW": "1"})
        # The window was there before its web view failed.
        app.wait_event(lambda e: e.get("event") == "mapped")
        self.assertNotEqual(app.wait_exit(), 0)
        lines = app.stderr().splitlines()
        ours = [l for l in lines if l.startswith("não foi possível abrir a Orvela")]
        self.assertEqual(ours, ["não foi possível abrir a Orvela: the web view could not be created"])
        self.assertEqual(self.display.client_windows(), [])


if __name__ == "__main__":
    unittest.main()
