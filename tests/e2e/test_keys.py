"""Keys and the mouse as in a browser, pressed for real (XTEST) under openbox: reloads that reach
the server, zoom, back and forward, find in page."""

import json
from pathlib import Path

from orvela_test import E2ETestCase, run_x, wait_until
from shell_support import (Platform, click, keys, settle, texts, type_text, wait_text)

PAGE = """<!doctype html><meta charset="utf-8"><title>teclas</title>
<body style="margin:0;font:16px sans-serif">
<p>Um palheiro com uma agulha escondida no meio do texto.</p>
<script>
  // Keys this page keeps for itself.
  addEventListener("keydown", (e) => {{ if (e.key === "F5" && window.guardaF5) e.preventDefault(); }});
</script>"""


class Keys(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.server = Platform(routes={"/a": (200, PAGE.format()), "/b": (200, PAGE.format())})
        self.addCleanup(self.server.close)
        self.a, self.b = self.server.url + "/a", self.server.url + "/b"
        self.app = self.launch(url=self.a)
        self.xid = self.app.window()
        self.app.wait_load(self.a)

    def requests_of(self, path):
        return self.server.paths().count(path)

    def test_reload_keys_request_the_page_again(self):
        # The bypassing ones ask past every cache on the way (Cache-Control: no-cache).
        # The table both back ends' tests share.
        table = json.loads((Path(__file__).resolve().parents[1] / "shell" / "cases" /
                            "keys.json").read_text())
        for combination, bypass in [(c["keys"], c["bypass"]) for c in table["reload"]]:
            with self.subTest(combination):
                before = self.requests_of("/a")
                start = len(self.app.events)
                keys(self.display, self.xid, combination)
                self.app.wait_load(self.a, start=start)
                self.assertEqual(self.requests_of("/a"), before + 1)
                self.assertEqual(self.server.last_headers().get("Cache-Control") == "no-cache",
                                 bypass)

    def test_a_page_may_keep_a_key_for_itself(self):
        self.app.eval("window.guardaF5 = true; return 1")
        before = self.requests_of("/a")
        keys(self.display, self.xid, "F5")
        settle(1.5)
        self.assertEqual(self.requests_of("/a"), before)
        self.assertTrue(self.app.eval("return window.guardaF5 === true"))

    def test_zoom_keys_and_ctrl_wheel(self):
        width = self.app.eval("return innerWidth")
        self.assertEqual(width, 1280)

        def css_width():
            return self.app.eval("return innerWidth")

        keys(self.display, self.xid, "ctrl+plus")
        wait_until(lambda: css_width() < width, 10, message="zoom in")
        self.assertAlmostEqual(css_width(), 1280 / 1.1, delta=1)
        keys(self.display, self.xid, "ctrl+0")
        wait_until(lambda: css_width() == width, 10, message="zoom reset")
        keys(self.display, self.xid, "ctrl+minus")
        wait_until(lambda: css_width() > width, 10, message="zoom out")
        self.assertAlmostEqual(css_width(), 1280 / 0.9, delta=1)
        keys(self.display, self.xid, "ctrl+0")
        wait_until(lambda: css_width() == width, 10, message="zoom reset")
        # Ctrl with the wheel turned up (button 4) zooms in.
        run_x(self.display, "xdotool", "mousemove", "--window", str(self.xid), "400", "300",
              "keydown", "ctrl", "click", "4", "keyup", "ctrl")
        wait_until(lambda: abs(css_width() - 1280 / 1.1) <= 1, 10, message="wheel zoom")

    def test_back_and_forward_with_keys_and_side_buttons(self):
        start = len(self.app.events)
        self.app.eval(f"location.href = {self.b!r}; return 1")
        self.app.wait_load(self.b, start=start)
        for back, forward in [(("key", "alt+Left"), ("key", "alt+Right")),
                              (("button", 8), ("button", 9))]:
            with self.subTest(back[0]):
                start = len(self.app.events)
                self.press(back)
                self.app.wait_load(self.a, start=start)
                start = len(self.app.events)
                self.press(forward)
                self.app.wait_load(self.b, start=start)

    def press(self, how):
        kind, what = how
        if kind == "key":
            keys(self.display, self.xid, what)
        else:
            click(self.display, self.xid, 400, 300, button=what)

    def test_ctrl_p_opens_the_print_dialog(self):
        before = self.display.client_windows()
        keys(self.display, self.xid, "ctrl+p")
        dialog = wait_until(lambda: [w for w in self.display.client_windows() if w not in before],
                            20, message="the print dialog")[0]
        self.assertEqual(run_x(self.display, "xprop", "-id", str(dialog), "WM_TRANSIENT_FOR")
                         .split()[-1], hex(self.xid))
        run_x(self.display, "wmctrl", "-i", "-c", hex(dialog))
        wait_until(lambda: dialog not in self.display.client_windows(), 20, message="closing")
        # The window goes on as before.
        self.assertEqual(self.app.eval("return location.href"), self.a)

    def test_find_in_page(self):
        keys(self.display, self.xid, "ctrl+f")
        wait_text(self.app, self.xid, "")  # the empty entry of the find bar
        type_text(self.display, self.xid, "agulha")
        wait_text(self.app, self.xid, "1 de 1")
        self.assertEqual(self.app.eval("return getSelection().toString()"), "agulha")
        type_text(self.display, self.xid, "x")
        wait_text(self.app, self.xid, "Nenhum resultado")
        keys(self.display, self.xid, "Escape")
        wait_until(lambda: "Nenhum resultado" not in texts(self.app, self.xid), 10,
                   message="the find bar to close")
        self.assertNotIn("agulhax", texts(self.app, self.xid))


class WindowsAndZoom(E2ETestCase):
    """Ctrl+W closes an in-app window, never the main one; a zoom other than 100 % is said for a
    moment and kept for its site across runs."""

    def setUp(self):
        super().setUp()
        self.server = Platform(routes={"/a": (200, PAGE.format())})
        self.other = Platform()
        for s in (self.server, self.other):
            self.addCleanup(s.close)
        self.a = self.server.url + "/a"

    def open(self):
        app = self.launch(url=self.a)
        xid = app.window()
        app.wait_load(self.a)
        return app, xid

    def test_ctrl_w_closes_an_in_app_window_not_the_main_one(self):
        app, xid = self.open()
        keys(self.display, xid, "ctrl+w")
        settle(1)
        self.assertIn(xid, self.display.client_windows())
        self.assertIsNone(app.process.poll())
        before = self.display.client_windows()
        app.eval("window.w = window.open('/a', 'outra', 'width=500,height=400'); return 1")
        popup = wait_until(lambda: [w for w in self.display.client_windows() if w not in before],
                           20, message="the in-app window")[0]
        keys(self.display, popup, "ctrl+w")
        wait_until(lambda: popup not in self.display.client_windows(), 10,
                   message="the in-app window to close")
        self.assertIn(xid, self.display.client_windows())
        self.assertTrue(app.eval("return window.w.closed"))

    def test_zoom_is_said_and_kept_per_site_across_runs(self):
        app, xid = self.open()
        self.assertEqual(app.eval("return innerWidth"), 1280)
        keys(self.display, xid, "ctrl+plus")
        wait_text(app, xid, "Zoom: 110 %")
        keys(self.display, xid, "ctrl+plus")
        wait_text(app, xid, "Zoom: 125 %")
        # Briefly: it goes by itself.
        wait_until(lambda: not [t for t in texts(app, xid) if t.startswith("Zoom:")], 10,
                   message="the zoom text to go")
        self.assertAlmostEqual(app.eval("return innerWidth"), 1280 / 1.25, delta=1)
        # Another site keeps its own 100 %.
        start = len(app.events)
        app.eval(f"location.href = {self.other.url + '/'!r}; return 1")
        app.wait_load(self.other.url + "/", start=start)
        wait_until(lambda: app.eval("return innerWidth") == 1280, 10, message="100 % elsewhere")
        app.close()

        # The next run opens the site at the zoom it had.
        app, xid = self.open()
        wait_until(lambda: abs(app.eval("return innerWidth") - 1280 / 1.25) <= 1, 10,
                   message="the kept zoom")
        keys(self.display, xid, "ctrl+0")
        wait_text(app, xid, "Zoom: 100 %")
        app.close()
        app, xid = self.open()
        settle(0.5)
        self.assertEqual(app.eval("return innerWidth"), 1280)


class ContextMenu(E2ETestCase):
    """The engine's menu keeps its page actions; "Inspect" only where the developer tools are
    granted (local pages in the window main)."""

    def menu(self, app, xid):
        click(self.display, xid, 600, 500, button=3)
        items = wait_until(lambda: texts(app, 0), 10, message="the context menu")
        keys(self.display, xid, "Escape")
        wait_until(lambda: not texts(app, 0), 10, message="the menu to close")
        return items

    def test_inspect_only_where_the_developer_tools_are_granted(self):
        server = Platform()
        self.addCleanup(server.close)
        app = self.launch(url="")
        xid = app.window()
        app.wait_load()
        # The local page turns the engine's developer extras on (and the inspector off again).
        for _ in range(2):
            app.eval("return await window.__orvela_host__.invoke("
                     "'webview|internal_toggle_devtools')")
        local = self.menu(app, xid)
        self.assertIn("Inspect Element", local)
        self.assertIn("Reload", local)

        start = len(app.events)
        app.eval(f"location.href = {server.url + '/'!r}; return 1")
        app.wait_load(server.url + "/", start=start)
        remote = self.menu(app, xid)
        self.assertIn("Reload", remote)
        self.assertNotIn("Inspect Element", remote)


if __name__ == "__main__":
    import unittest
    unittest.main()
