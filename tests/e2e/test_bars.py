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

    def click_at(self, obj):
        """A real click in the middle of an object, where the user would click."""
        x = obj["x"] + obj["width"] // 2
        y = obj["y"] + obj["height"] // 2
        run_x(self.display, "xdotool", "mousemove", str(x), str(y), "click", "1")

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


if __name__ == "__main__":
    unittest.main()
