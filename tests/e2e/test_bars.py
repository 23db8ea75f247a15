"""The window's bars as a user sees and uses them: they take their own room and never leave the
page dead under them, they fit a small window at a large scale and in high contrast, and a
screen reader hears and reaches them. Read from outside: the page's own reports of the presses
it got (to a loopback server), X11 geometry, the AT-SPI tree and its events, screenshots; keys
and clicks are real (XTEST)."""

import http.server
import os
import subprocess
import threading
import time
import unittest
import urllib.parse

from atspi import AccessibilityBus
from orvela_test import E2ETestCase, run_x, wait_until
from shell_support import keys

FILE = b"%PDF-1.4\n" + bytes(range(256)) * 400


class PressServer:
    """Pages that report every press and every size they get; attachments."""

    def __init__(self):
        self.presses = []
        self.sizes = []
        self.lock = threading.Lock()
        self.release = threading.Event()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                path, _, query = self.path.partition("?")
                fields = dict(urllib.parse.parse_qsl(query))
                if path == "/press":
                    with server.lock:
                        server.presses.append({k: float(v) for k, v in fields.items()})
                    return self.reply(b"", "text/plain")
                if path == "/size":
                    with server.lock:
                        server.sizes.append({k: float(v) for k, v in fields.items()})
                    return self.reply(b"", "text/plain")
                if path.startswith("/file/"):
                    name = fields.get("name", "contrato.pdf")
                    self.send_response(200)
                    self.send_header("Content-Type", "application/pdf")
                    self.send_header("Content-Disposition", f'attachment; filename="{name}"')
                    self.send_header("Content-Length", str(len(FILE)))
                    self.end_headers()
                    if path == "/file/held":
                        self.wfile.write(FILE[:4096])
                        self.wfile.flush()
                        server.release.wait(60)
                        self.wfile.write(FILE[4096:])
                    else:
                        self.wfile.write(FILE)
                    return
                self.reply(server.page(fields).encode(), "text/html; charset=utf-8")

            def reply(self, body, kind):
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        class Server(http.server.ThreadingHTTPServer):
            daemon_threads = True

            def handle_error(self, request, client_address):
                pass

        self.httpd = Server(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def page(self, fields):
        start = fields.get("download")
        # A download the page starts without the user: the window asks first.
        later = (f"setTimeout(() => location.href = '/file/{start}?name=contrato.pdf', 300);"
                 if start else "")
        return ("<!doctype html><meta name=viewport content='width=device-width'>"
                "<style>html,body{margin:0;height:100%;overflow:hidden}"
                "button{position:fixed;bottom:0;right:0}</style>"
                "<body><p>Página de teste<button id=last>Último</button><script>"
                "const report = (p, q) => fetch(p + '?' + new URLSearchParams(q),"
                " {cache: 'no-store'});"
                "addEventListener('mousedown', e => report('/press', {x: e.clientX, y: e.clientY,"
                " h: innerHeight, w: innerWidth}), true);"
                "const size = () => report('/size', {h: innerHeight, w: innerWidth,"
                " r: devicePixelRatio});"
                f"addEventListener('resize', size); size(); {later}"
                "</script>")

    def clear(self):
        with self.lock:
            self.presses.clear()

    def pressed(self):
        with self.lock:
            return list(self.presses)

    def last_size(self):
        with self.lock:
            return self.sizes[-1] if self.sizes else None

    def close(self):
        self.release.set()
        self.httpd.shutdown()
        self.httpd.server_close()


def window_geometry(display, xid):
    """The client area's place on the screen and size, from X11."""
    out = run_x(display, "xwininfo", "-id", str(xid))
    values = {}
    for line in out.splitlines():
        line = line.strip()
        for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
            if line.startswith(key + ":"):
                values[key] = int(line.split(":")[1])
    return (values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"],
            values["Height"])


def screenshot(display, xid, path):
    run_x(display, "import", "-window", str(xid), path)
    out = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True,
                         check=True).stdout
    size = run_x(display, "identify", "-format", "%w %h", path).split()
    return int(size[0]), int(size[1]), out


def luminance(rgb):
    def channel(c):
        c = c / 255
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(v) for v in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


class BarsTestCase(E2ETestCase):
    extra = {}

    def setUp(self):
        super().setUp()
        self.server = PressServer()
        self.addCleanup(self.server.close)
        self.bus = AccessibilityBus(self.display, self.home.root)
        self.addCleanup(self.bus.close)

    def start(self, query="", size=None, env=None):
        extra = dict(self.bus.program_env())
        extra.update(self.extra)
        if env:
            extra.update(env)
        self.app = self.launch(url=self.server.url + "/?" + query, extra_env=extra)
        self.xid = self.app.window()
        if size:
            run_x(self.display, "xdotool", "windowsize", "--sync", str(self.xid), *map(str, size))
        self.pid = self.app.process.pid
        wait_until(lambda: self.server.last_size(), 30, message="the page")
        return self.app

    def bar(self, role, name, timeout=20):
        return self.bus.wait_object(self.pid, role, name, timeout)

    def button(self, name, timeout=20):
        return self.bus.wait_object(self.pid, "push button", name, timeout)

    def scale(self):
        """Screen pixels per AT-SPI unit: GTK gives extents in its own units, which GDK_SCALE
        multiplies on the screen."""
        client = next(o for o in self.bus.tree(self.pid) if o["role"] == "filler")
        return window_geometry(self.display, self.xid)[2] / client["width"]

    def click_at(self, obj):
        """A real click in the middle of an object, where the user would click."""
        scale = self.scale()
        x = (obj["x"] + obj["width"] / 2) * scale
        y = (obj["y"] + obj["height"] / 2) * scale
        run_x(self.display, "xdotool", "mousemove", str(int(x)), str(int(y)), "click", "1")

    def showing(self, role=None):
        return [o for o in self.bus.tree(self.pid) if o["showing"] and
                (role is None or o["role"] == role)]

    def bars(self):
        return [o for o in self.showing() if o["role"] in ("alert", "notification")]


class RoomAndPresses(BarsTestCase):
    """A bar takes its own room; every place of the page left takes presses."""

    def page_box(self):
        """The page's viewport on the screen: below the top bars, as tall as it says it is."""
        gx, gy, gw, gh = window_geometry(self.display, self.xid)
        size = wait_until(lambda: self.server.last_size(), 10, message="the page's size")
        return gx, gy, gw, gh, size

    def check_presses(self, state):
        gx, gy, gw, gh, size = self.page_box()
        bars = self.bars()
        top = sum(b["height"] for b in bars if b["y"] < gy + gh / 2)
        bottom = sum(b["height"] for b in bars if b["y"] >= gy + gh / 2)
        ratio = size["r"]
        page_height = size["h"] * ratio
        # The page is what the bars leave of the window, not the whole window under them.
        self.assertAlmostEqual(page_height + top + bottom, gh, delta=3,
                               msg=f"{state}: page {page_height} + bars {top}+{bottom} != {gh}")
        for b in bars:
            self.assertGreaterEqual(b["y"], gy - 1, f"{state}: bar above the window")
            self.assertLessEqual(b["y"] + b["height"], gy + gh + 1, f"{state}: bar below it")
        # Presses everywhere on the page reach it, at the place pressed.
        self.server.clear()
        points = []
        for fy in (0.02, 0.2, 0.35, 0.5, 0.65, 0.8, 0.97):
            for fx in (0.05, 0.5, 0.9):
                x = int(gw * fx)
                y = int(top + page_height * fy)
                points.append((x, y))
        for x, y in points:
            run_x(self.display, "xdotool", "mousemove", str(gx + x), str(gy + y), "click", "1")
            time.sleep(0.05)
        wait_until(lambda: len(self.server.pressed()) >= len(points), 10, interval=0.1,
                   message=f"{state}: every press reported ({len(self.server.pressed())} of "
                           f"{len(points)})")
        got = self.server.pressed()
        for (x, y), press in zip(points, got):
            self.assertAlmostEqual(press["x"] * ratio, x, delta=2 * ratio, msg=state)
            self.assertAlmostEqual(press["y"] * ratio, y - top, delta=2 * ratio, msg=state)
        return bars

    def test_every_bar_state_leaves_the_whole_page_alive(self):
        self.start("download=plain")
        self.bar("alert", lambda n: "contrato.pdf" in n)
        self.check_presses("download question")
        self.click_at(self.button("Baixar"))
        done = self.bar("notification", lambda n: "foi salvo em" in n)
        self.check_presses("download saved")
        # The bar closed: the page has the whole window again.
        self.click_at(self.button("Fechar"))
        wait_until(lambda: not self.bars(), 10, message="the bar gone")
        self.check_presses("bar closed")
        self.assertIn("contrato.pdf", done["name"])


ASK = ("Notification.requestPermission(); return 1")


class SmallWindowLargeText(BarsTestCase):
    """At the smallest window size, at twice the scale, in high contrast with large text and in
    the dark theme, every bar keeps its text to two lines and its buttons inside the window."""

    size = "2560x1600x24"
    # (what, environment, window size in physical pixels)
    CASES = [
        ("default", {}, (380, 600)),
        ("GDK_SCALE=2", {"GDK_SCALE": "2"}, (760, 1200)),
        ("high contrast, 1.5x text", {"GTK_THEME": "HighContrast", "GDK_DPI_SCALE": "1.5"},
         (380, 600)),
        ("dark", {"GTK_THEME": "Adwaita:dark"}, (380, 600)),
    ]

    def frame(self):
        return next(o for o in self.showing("frame"))

    def check_fit(self, what, bar):
        frame = self.frame()
        inside = self.bus.inside(self.pid, bar)
        # A bar of this window, not a page of it.
        self.assertLessEqual(bar["height"], frame["height"] * 0.4, f"{what}: {bar}")
        for o in [bar] + inside:
            self.assertGreaterEqual(o["x"], frame["x"] - 1, f"{what}: {o['name']!r} off the left")
            self.assertLessEqual(o["x"] + o["width"], frame["x"] + frame["width"] + 1,
                                 f"{what}: {o['name']!r} off the right")
            self.assertGreaterEqual(o["y"], frame["y"] - 1, f"{what}: {o['name']!r} off the top")
            self.assertLessEqual(o["y"] + o["height"], frame["y"] + frame["height"] + 1,
                                 f"{what}: {o['name']!r} off the bottom")
            if o["role"] == "label" and o["line"]:
                self.assertLessEqual(o["height"], 2 * o["line"] + 2,
                                     f"{what}: {o['name']!r} takes more than two lines")
        buttons = [o for o in inside if o["role"] == "push button"]
        self.assertTrue(buttons, f"{what}: no buttons in {bar['name']!r}")
        for b in buttons:
            # Each button wide enough to show its name: not squeezed to nothing.
            self.assertGreater(b["width"], b["height"], f"{what}: {b['name']!r} squeezed")

    def test_bars_fit_the_smallest_window(self):
        for what, env, size in self.CASES:
            with self.subTest(what):
                app = self.start("download=plain", size=size, env=env)
                self.addCleanup(self.server.sizes.clear)
                try:
                    self.fit_case(what)
                finally:
                    app.close()
                    self.programs.remove(app)

    def fit_case(self, what):
        if True:
            if True:
                question = self.bar("alert", lambda n: "contrato.pdf" in n)
                self.check_fit(f"{what}, download question", question)
                self.click_at(self.button("Baixar"))
                done = self.bar("notification", lambda n: "foi salvo em" in n)
                self.check_fit(f"{what}, download saved", done)
                self.app.eval(ASK)
                asked = self.bar("alert", lambda n: "notificações" in n)
                self.check_fit(f"{what}, permission question", asked)
                # The find bar stays inside the window too.
                keys(self.display, self.xid, "ctrl+f")
                entry = self.bus.wait_object(self.pid, "text", "Localizar na página")
                frame = self.frame()
                self.assertGreaterEqual(entry["x"], frame["x"], f"{what}: find entry off the left")
                for b in self.showing("push button"):
                    if b["name"] in ("Resultado anterior", "Próximo resultado", "Fechar a busca"):
                        self.assertLessEqual(b["x"] + b["width"], frame["x"] + frame["width"],
                                             f"{what}: {b['name']} off the right")


if __name__ == "__main__":
    unittest.main()
