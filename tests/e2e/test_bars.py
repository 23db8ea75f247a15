"""The window's bars as a user sees and uses them: they take their own room and never leave the
page dead under them, they fit a small window at a large scale and in high contrast, and a
screen reader hears and reaches them. Read from outside: the page's own reports of the presses
it got (to a loopback server), X11 geometry, the AT-SPI tree and its events, screenshots; keys
and clicks are real (XTEST)."""

import http.server
import json
import os
import signal
import threading
import time
import unittest
import urllib.parse
from pathlib import Path

from atspi import AccessibilityBus
from loopback import LoopbackHttp
from orvela_test import E2ETestCase, run_x, wait_until
from screen import contrast, most_common, pixels
from shell_support import keys, type_text, web_processes

FILE = b"%PDF-1.4\n" + bytes(range(256)) * 400
# The table the GTK and the Win32 tests share.
TABLE = json.loads((Path(__file__).resolve().parents[1] / "shell" / "cases" /
                    "bars.json").read_text())


class PressServer(LoopbackHttp):
    """Pages that report every press and every size they get; attachments."""

    def __init__(self):
        self.presses = []
        self.sizes = []
        self.keys = []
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
                if path == "/key":
                    with server.lock:
                        server.keys.append(fields)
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
                    if path == "/file/slow":
                        # About three seconds, a piece at a time.
                        step = len(FILE) // 40 + 1
                        for i in range(0, len(FILE), step):
                            self.wfile.write(FILE[i:i + step])
                            self.wfile.flush()
                            time.sleep(0.075)
                    elif path == "/file/held":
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

        super().__init__(Handler, quiet_errors=True)

    def page(self, fields):
        if "words" in fields:
            return WORDS_PAGE
        start = fields.get("download")
        # A download the page starts without the user: the window asks first.
        later = (f"setTimeout(() => location.href = '/file/{start}?name=contrato.pdf', 300);"
                 if start else "")
        return ("<!doctype html><meta name=viewport content='width=device-width'>"
                "<style>html,body{margin:0;height:100%;overflow:hidden}"
                "button{position:fixed;bottom:0;right:0}</style>"
                "<body><p>Página de teste " + " agulha" * int(fields.get("needles", "0")) +
                "<button id=last>Último</button><script>"
                "const report = (p, q) => fetch(p + '?' + new URLSearchParams(q),"
                " {cache: 'no-store'});"
                "addEventListener('mousedown', e => report('/press', {x: e.clientX, y: e.clientY,"
                " h: innerHeight, w: innerWidth}), true);"
                "addEventListener('keydown', e => report('/key', {k: e.key,"
                " on: document.activeElement.id || document.activeElement.tagName}), true);"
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

    def typed(self):
        with self.lock:
            return [k["k"] for k in self.keys]

    def last_size(self):
        with self.lock:
            return self.sizes[-1] if self.sizes else None

    def close(self):
        self.release.set()
        super().close()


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


# Four matches of one word at known places (CSS pixels), black on white, and a word that only
# looks like it.
WORD_PLACES = [(40, 140), (420, 260), (80, 400), (560, 520)]
WORDS_PAGE = ("<!doctype html><style>html,body{margin:0;height:100%;background:#fff;color:#000;"
              "font:40px/1 monospace;overflow:hidden}span{position:absolute;white-space:pre}"
              "</style><body><span style='left:40px;top:40px'>Teste: agulheiro</span>" +
              "".join(f"<span style='left:{x}px;top:{y}px'>{'AGULHA' if i == 2 else 'agulha'}"
                      "</span>" for i, (x, y) in enumerate(WORD_PLACES)) +
              "<script>const report = (p, q) => fetch(p + '?' + new URLSearchParams(q),"
              " {cache: 'no-store'});report('/size', {h: innerHeight, w: innerWidth,"
              " r: devicePixelRatio});</script>")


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
        """A button on screen that takes input (a question's wait a moment first)."""
        return wait_until(lambda: (lambda b: b if b["sensitive"] else None)(
            self.bus.wait_object(self.pid, "push button", name, timeout)), timeout,
            interval=0.1, message=f"{name!r} taking input")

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
        # A question above the page too: both edges take their room.
        self.app.eval(ASK)
        asked = self.bar("alert", lambda n: "notificações" in n)
        bars = self.check_presses("a question above and one below")
        self.assertEqual(len(bars), 2, bars)
        self.click_at(self.button("Bloquear"))
        self.bus.wait_gone(self.pid, asked)
        self.click_at(self.button("Baixar"))
        done = self.bar("notification", lambda n: "foi salvo em" in n)
        self.check_presses("download saved")
        # The bar closed: the page has the whole window again.
        self.click_at(self.button("Fechar"))
        wait_until(lambda: not self.bars(), 10, message="the bar gone")
        self.check_presses("bar closed")
        self.assertIn("contrato.pdf", done["name"])


ASK = ("Notification.requestPermission(); return 1")


class ScreenReaderAndKeyboard(BarsTestCase):
    """What a screen reader hears and where the keyboard goes, read from the AT-SPI tree and its
    events; keys are real key presses."""

    def key(self, *names):
        keys(self.display, self.xid, *names)

    def focus(self):
        return self.bus.focus(self.pid)

    def focus_is(self, name, role="push button"):
        return self.bus.wait_focus(self.pid, lambda f: f["role"] == role and f["name"] == name,
                                   message=f"the focus on {name!r}")

    def page_has_keys(self, state):
        """The page has the keyboard: a key typed now reaches it."""
        before = len(self.server.typed())
        self.key("z")
        wait_until(lambda: self.server.typed()[before:] == ["z"], 10,
                   message=f"{state}: a key typed to reach the page")
        focus = self.focus()
        self.assertFalse(focus and focus["role"] == "push button", f"{state}: focus on {focus}")

    def test_names_roles_and_one_announcement(self):
        app = self.start("download=slow")
        self.assertEqual(self.bus.ask("app", pid=self.pid)["name"], "Orvela")
        question = self.bar("alert", lambda n: "contrato.pdf" in n)
        self.assertEqual(question["name"],
                         f"127.0.0.1:{self.server.url.rsplit(':', 1)[1]} quer baixar "
                         "“contrato.pdf”. Permitir?")
        self.click_at(self.button("Baixar"))
        progress = self.bus.wait_object(self.pid, "progress bar",
                                        lambda n: n.startswith("Baixando “contrato.pdf”"))
        bar = self.bar("notification", "Baixando “contrato.pdf”")
        self.assertIn("progress bar", [o["role"] for o in self.bus.inside(self.pid, bar)])
        self.assertTrue(progress["name"].startswith("Baixando “contrato.pdf”"), progress)
        # Named with how far it got while the file comes in, for about three seconds.
        named = self.bus.wait_object(self.pid, "progress bar",
                                     lambda n: n.startswith("Baixando “contrato.pdf”: "),
                                     steady=False)
        self.assertRegex(named["name"], r"^Baixando “contrato\.pdf”: \d+ %$")
        done = self.bar("notification", lambda n: "foi salvo em" in n)
        events = self.bus.events()
        shown = [e for e in events if e["type"] == "object:state-changed:showing" and
                 e["detail1"] == 1 and e["role"] in ("alert", "notification")]
        # Each bar was announced once as it appeared: the question, the progress, the completion
        # (in the progress bar's place); the progress bar's changes announced nothing more.
        self.assertEqual([(e["role"], e["name"]) for e in shown],
                         [("alert", question["name"]), ("notification", bar["name"]),
                          ("notification", done["name"])], shown)
        renamed = [e for e in events if e["type"] == "object:property-change:accessible-name"
                   and e["role"] == "progress bar"]
        # Its name at first, with how far it got, and at the end: not one per redraw.
        self.assertLessEqual(len(renamed), 3, renamed)
        self.assertIn("foi salvo em", done["name"])

    def test_keyboard_reaches_the_bars_one_step_at_a_time(self):
        app = self.start("download=plain")
        # The page's own button has the focus; a question comes and leaves it there.
        self.app.eval("document.getElementById('last').focus(); return 1")
        question = self.bar("alert", lambda n: "contrato.pdf" in n)
        self.page_has_keys("a question shown")
        done = None
        for n, step in enumerate(TABLE["question_keyboard"]):
            with self.subTest(f"{n}: {step['keys']}"):
                if step["focus"] == "Recusar" and step["keys"] == "Tab":
                    # From the page's last element.
                    self.app.eval("document.getElementById('last').focus(); return 1")
                self.key(step["keys"])
                if step.get("then") == "answered":
                    done = self.bar("notification", lambda n: "foi salvo em" in n)
                elif step.get("then") == "closed":
                    self.bus.wait_gone(self.pid, done)
                if step["focus"] == "page":
                    self.page_has_keys(f"after {step['keys']}")
                else:
                    self.focus_is(step["focus"])
                if step["keys"] == "Escape" and not step.get("then"):
                    # Answered nothing: it stays.
                    time.sleep(0.5)
                    self.assertTrue(self.bar("alert", question["name"], timeout=5))
                    self.assertEqual(self.server_files(), [])

    def server_files(self):
        return os.listdir(os.path.join(self.home.root, "Downloads")) if os.path.isdir(
            os.path.join(self.home.root, "Downloads")) else []

    def test_a_page_that_died_is_announced(self):
        self.start()

        def kill():
            pids = web_processes(self.pid)
            for pid in pids:
                os.kill(pid, signal.SIGKILL)
            wait_until(lambda: not set(pids) & set(web_processes(self.pid)), 10,
                       message="the web processes to end")
        kill()
        self.bar("notification", "A página parou de funcionar e foi carregada de novo.")
        wait_until(lambda: web_processes(self.pid), 20, message="the page again")
        time.sleep(1)
        kill()
        self.bar("alert", "Esta página parou de funcionar.")

    def test_find_counts_and_keeps_its_place(self):
        self.start("needles=4")
        self.key("ctrl+f")
        self.bus.wait_object(self.pid, "text", "Localizar na página")
        type_text(self.display, self.xid, "agulha")
        count = self.bus.wait_object(self.pid, "label", "Resultados")
        wait_until(lambda: self.bus.wait_object(self.pid, "label", "Resultados")["description"]
                   == "1 de 4", 10, message="1 de 4")
        bar = self.bus.wait_object(self.pid, "tool bar", None)
        places = {(bar["x"], bar["width"], count["x"], count["width"])}
        for key, expected in [(c["keys"], TABLE["find_count"].format(n=c["current"], total=4))
                              for c in TABLE["find_steps"]]:
            self.key(key)
            wait_until(lambda: self.bus.wait_object(self.pid, "label", "Resultados")[
                "description"] == expected, 10, message=expected)
            bar = self.bus.wait_object(self.pid, "tool bar", None)
            count = self.bus.wait_object(self.pid, "label", "Resultados")
            places.add((bar["x"], bar["width"], count["x"], count["width"]))
        type_text(self.display, self.xid, "x")
        wait_until(lambda: self.bus.wait_object(self.pid, "label", "Resultados")["description"]
                   == TABLE["find_none"], 10, message=TABLE["find_none"])
        bar = self.bus.wait_object(self.pid, "tool bar", None)
        count = self.bus.wait_object(self.pid, "label", "Resultados")
        places.add((bar["x"], bar["width"], count["x"], count["width"]))
        # The bar and its count stay where they are whatever the count says.
        self.assertEqual(len(places), 1, places)
        # Closed and opened again: the last text selected, so that typing replaces it.
        self.key("Escape")
        self.bus.wait_gone(self.pid, bar)
        self.key("ctrl+f")
        self.bus.wait_object(self.pid, "text", "Localizar na página")
        type_text(self.display, self.xid, "agulha")
        wait_until(lambda: self.bus.wait_object(self.pid, "label", "Resultados")["description"]
                   == "1 de 4", 10, message="the new text replacing the old")

    def test_find_bar_names(self):
        self.start()
        self.key("ctrl+f")
        entry = self.bus.wait_object(self.pid, "text", "Localizar na página")
        names = {o["name"] for o in self.showing("push button")}
        self.assertTrue({"Resultado anterior", "Próximo resultado", "Fechar a busca"} <= names,
                        names)
        count = self.bus.wait_object(self.pid, "label", "Resultados")
        self.assertIn({"type": "described-by", "targets": ["Resultados"]}, entry["relations"])
        self.assertIn({"type": "description-for", "targets": ["Localizar na página"]},
                      count["relations"])
        # Its buttons take the focus from the keyboard.
        self.key("Tab")
        self.focus_is("Resultado anterior")


class FindMarks(BarsTestCase):
    """Every match of the find bar's text is marked on screen in the theme's selection colour
    while the bar is open, the current one distinct; none once it closes or the text changes."""

    def key(self, *names):
        keys(self.display, self.xid, *names)

    def share(self, place, colour, ratio):
        """How much of the word at place (CSS pixels) is drawn in colour."""
        gx, gy, _, _ = window_geometry(self.display, self.xid)
        x, y = place
        # Inside the word's box: six letters of about 24 px, 40 px high.
        box = {"x": gx + int((x + 6) * ratio), "y": gy + int((y + 6) * ratio),
               "width": int(130 * ratio), "height": int(28 * ratio)}
        rows = pixels(self.display, box)
        flat = [p for row in rows for p in row]
        near = [p for p in flat if all(abs(a - b) <= 6 for a, b in zip(p, colour))]
        return len(near) / len(flat)

    def majority(self, place, ratio):
        gx, gy, _, _ = window_geometry(self.display, self.xid)
        box = {"x": gx + int((place[0] + 6) * ratio), "y": gy + int((place[1] + 6) * ratio),
               "width": int(130 * ratio), "height": int(28 * ratio)}
        return most_common([p for row in pixels(self.display, box) for p in row])

    def shares(self, colour, ratio):
        return [round(self.share(p, colour, ratio), 2) for p in WORD_PLACES]

    def check(self, theme, env, colour):
        self.start("words=1", env=env)
        ratio = self.server.last_size()["r"]
        self.key("ctrl+f")
        self.bus.wait_object(self.pid, "text", "Localizar na página")
        type_text(self.display, self.xid, "agulha")
        wait_until(lambda: self.bus.wait_object(self.pid, "label", "Resultados")["description"]
                   == "1 de 4", 10, message=f"{theme}: 1 de 4")
        # All four, the one in capitals too, in the selection colour; the current one (the
        # first) a shade darker: still distinct.
        wait_until(lambda: (lambda s: s if min(s[1:]) > 0.5 else None)(
            self.shares(colour, ratio)), 10, interval=0.2,
            message=f"{theme}: every match marked ({self.shares(colour, ratio)})")
        current = self.majority(WORD_PLACES[0], ratio)
        self.assertNotEqual(current, colour, f"{theme}: the current match not distinct")
        self.assertTrue(all(0.5 * b <= a < b for a, b in zip(current, colour)),
                        f"{theme}: the current match {current} not marked like the others")
        # The other word on the page, which only looks like it, is not.
        self.assertLess(self.share((40, 40), colour, ratio), 0.05, theme)
        # Another text: the old marks go.
        type_text(self.display, self.xid, "x")
        wait_until(lambda: max(self.shares(colour, ratio)) < 0.05, 10, interval=0.2,
                   message=f"{theme}: no mark of the old text ({self.shares(colour, ratio)})")
        self.key("BackSpace")
        wait_until(lambda: min(self.shares(colour, ratio)[1:]) > 0.5, 10, interval=0.2,
                   message=f"{theme}: marked again ({self.shares(colour, ratio)})")
        self.key("Escape")
        wait_until(lambda: max(self.shares(colour, ratio)) < 0.05, 10, interval=0.2,
                   message=f"{theme}: no mark after Escape ({self.shares(colour, ratio)})")

    def test_every_match_marked_in_the_themes_selection_colour(self):
        # Selection colours from the themes' own style sheets (theme_selected_bg_color).
        for theme, env, colour in (("Adwaita", {}, (0x35, 0x84, 0xe4)),
                                   ("Adwaita dark", {"GTK_THEME": "Adwaita:dark"},
                                    (0x15, 0x53, 0x9e))):
            with self.subTest(theme=theme):
                try:
                    self.check(theme, env, colour)
                finally:
                    self.app.close()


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


class Contrast(BarsTestCase):
    """Bar text and focus rings against the bar, measured on screenshots, in the default, dark and
    high-contrast themes."""

    THEMES = [("default", {}), ("dark", {"GTK_THEME": "Adwaita:dark"}),
              ("high contrast", {"GTK_THEME": "HighContrast"})]

    def test_text_and_focus_rings_stand_out_from_the_bars(self):
        for what, env in self.THEMES:
            with self.subTest(what):
                app = self.start("download=plain", env=env)
                try:
                    self.measure(what)
                finally:
                    app.close()
                    self.programs.remove(app)

    def measure(self, what):
        question = self.bar("alert", lambda n: "contrato.pdf" in n)
        refuse = self.button("Recusar")
        label = next(o for o in self.bus.inside(self.pid, question) if o["role"] == "label")
        bar_colour = most_common(c for row in pixels(self.display, question) for c in row)
        text = [c for row in pixels(self.display, label) for c in row]
        self.assertGreaterEqual(max(contrast(c, bar_colour) for c in text), 4.5,
                                f"{what}: the bar's text")
        # The focus ring: what changes in the button when the keyboard reaches it.
        before = pixels(self.display, refuse)
        keys(self.display, self.xid, "F6")
        self.bus.wait_focus(self.pid, lambda f: f["name"] == "Recusar", message="Recusar focused")
        time.sleep(0.3)
        after = pixels(self.display, refuse)
        changed = [(b, a) for rb, ra in zip(before, after) for b, a in zip(rb, ra) if b != a]
        self.assertTrue(changed, f"{what}: no focus ring drawn")
        ring = most_common(a for _, a in changed)
        under = most_common(b for b, a in changed if a == ring)
        self.assertGreaterEqual(contrast(ring, under), 3.0,
                                f"{what}: ring {ring} on {under}")
        keys(self.display, self.xid, "F6")


if __name__ == "__main__":
    unittest.main()
