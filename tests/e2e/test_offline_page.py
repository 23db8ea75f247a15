"""The local page "Sem conexão" as the real web view shows it, served from the compiled-in
assets."""

import base64
import hashlib
import struct
import time
import unittest
import zlib
from pathlib import Path

from orvela_test import LOCAL_ROOT, E2ETestCase, run_x, wait_until

ROOT = Path(__file__).resolve().parents[2]
DIST = ROOT / "dist"
RELOAD_MIN_MS, RELOAD_MAX_MS = 4500, 8000


def expected_policy():
    digest = hashlib.sha256((DIST / "offline.js").read_bytes()).digest()
    return ("default-src 'self'; style-src 'self' 'unsafe-inline'; "
            f"script-src 'self' 'sha256-{base64.b64encode(digest).decode()}'")


def now_ms():
    # Same clock as the program's event times (CLOCK_MONOTONIC).
    return time.monotonic() * 1000


def steady(app, margin_ms=2500):
    """Returns once the current document has margin_ms before its own reload fires, waiting for
    the next load when needed: a script evaluated across a navigation would lose its reply."""
    start = len(app.events)
    loads = app.loads()
    if loads and now_ms() - loads[-1]["t"] < 5000 - margin_ms:
        return loads[-1]
    return app.wait_load(start=start, timeout=15)


def eval_steady(app, js):
    steady(app)
    return app.eval(js)


def decode_png_rgba(data):
    """Pixels of an 8-bit RGBA, non-interlaced PNG as rows of (r, g, b, a)."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert (depth, colour, interlace) == (8, 6, 0), "not 8-bit RGBA non-interlaced"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride, bpp = width * 4, 4
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = previous[x]
            c = previous[x - bpp] if x >= bpp else 0
            if kind == 1:
                line[x] = (line[x] + a) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + b) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[x] = (line[x] + pred) & 0xFF
        rows.append([tuple(line[i:i + 4]) for i in range(0, stride, 4)])
        previous = line
    return width, height, rows


def net_wm_icons(display, xid):
    """The _NET_WM_ICON images as {(width, height): rows of (r, g, b, a)}."""
    out = run_x(display, "xprop", "-id", str(xid), "-f", "_NET_WM_ICON", "32c", " = $0+\n",
                "_NET_WM_ICON")
    if "=" not in out:
        return {}
    values = [int(v) for v in out.split("=", 1)[1].replace(",", " ").split()]
    icons = {}
    while len(values) >= 2:
        width, height = values[0], values[1]
        argb = values[2:2 + width * height]
        values = values[2 + width * height:]
        pixels = [((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF, (p >> 24) & 0xFF) for p in argb]
        icons[(width, height)] = [pixels[y * width:(y + 1) * width] for y in range(height)]
    return icons


class OfflinePage(E2ETestCase):
    def open_page(self, url=""):
        app = self.launch(url=url)
        self.xid = app.window()
        app.wait_load(LOCAL_ROOT)
        return app

    def test_content_and_inline_styles(self):
        app = self.open_page()
        page = eval_steady(app, """
            const css = (el, ...names) => {
              const s = getComputedStyle(el);
              return Object.fromEntries(names.map(n => [n, s.getPropertyValue(n)]));
            };
            const h1 = document.querySelector('h1'), p = document.querySelector('main p');
            const button = document.querySelector('button');
            const last = document.body.lastElementChild;
            return {
              lang: document.documentElement.lang, title: document.title,
              h1: h1.textContent, p: p.textContent,
              buttonText: button.textContent, buttonId: button.id,
              buttons: document.querySelectorAll('button').length,
              lastElement: last.tagName, lastSrc: last.getAttribute('src'),
              scripts: document.scripts.length,
              body: css(document.body, 'background-color', 'color', 'font-size', 'line-height',
                        'text-align', 'display', 'margin-top'),
              main: css(document.querySelector('main'), 'max-width', 'padding-left'),
              h1Css: css(h1, 'font-size', 'margin-bottom'),
              pCss: css(p, 'color', 'margin-bottom'),
              buttonCss: css(button, 'background-color', 'color', 'font-weight',
                             'border-top-left-radius', 'font-size', 'border-top-style'),
            };""")
        self.assertEqual(page["lang"], "pt-BR")
        self.assertEqual(page["title"], "Orvela")
        self.assertEqual(page["h1"], "Sem conexão")
        self.assertEqual(page["p"],
                         "A Orvela abre assim que a internet voltar. Tentando de novo…")
        self.assertEqual(page["p"].count("\u2026"), 1)
        self.assertNotIn("...", page["p"])
        self.assertEqual((page["buttonText"], page["buttonId"], page["buttons"]),
                         ("Tentar agora", "tentar", 1))
        self.assertEqual((page["lastElement"], page["lastSrc"], page["scripts"]),
                         ("SCRIPT", "offline.js", 1))
        # The style attributes apply: the policy allows inline styles.
        self.assertEqual(page["body"], {
            "background-color": "rgb(250, 247, 242)", "color": "rgb(29, 27, 24)",
            "font-size": "16px", "line-height": "24px", "text-align": "center",
            "display": "grid", "margin-top": "0px"})
        self.assertEqual(page["main"], {"max-width": "448px", "padding-left": "24px"})
        self.assertEqual(page["h1Css"], {"font-size": "28px", "margin-bottom": "8px"})
        self.assertEqual(page["pCss"], {"color": "rgb(107, 102, 94)", "margin-bottom": "20px"})
        self.assertEqual(page["buttonCss"], {
            "background-color": "rgb(29, 27, 24)", "color": "rgb(255, 255, 255)",
            "font-weight": "600", "border-top-left-radius": "999px", "font-size": "15px",
            "border-top-style": "none"})

    def test_served_responses(self):
        app = self.open_page()
        policy = expected_policy()
        index = (DIST / "index.html").read_text(encoding="utf-8")
        script = (DIST / "offline.js").read_text(encoding="utf-8")
        cases = [
            ("/", 200, "text/html", policy, index),
            ("/index.html", 200, "text/html", policy, index),
            ("/?tentativa=2#topo", 200, "text/html", policy, index),
            ("/offline.js", 200, "text/javascript", None, script),
            ("/missing", 404, None, None, None),
            ("/offline.js/", 404, None, None, None),
            ("/Index.html", 404, None, None, None),
        ]
        for path, status, content_type, csp, body in cases:
            with self.subTest(path=path):
                got = eval_steady(app, f"""
                    const r = await fetch({path!r});
                    return {{status: r.status, type: r.headers.get('content-type'),
                             csp: r.headers.get('content-security-policy'),
                             body: await r.text()}};""")
                self.assertEqual((got["status"], got["type"], got["csp"]),
                                 (status, content_type, csp))
                if body is not None:
                    self.assertEqual(got["body"], body)

    def test_policy_refuses_inline_script_and_handler_attributes(self):
        app = self.open_page()
        steady(app)
        start = len(app.events)
        got = app.eval("""
            const violations = [];
            document.addEventListener('securitypolicyviolation', e => violations.push({
              directive: e.violatedDirective, policy: e.originalPolicy,
              disposition: e.disposition}));
            const s = document.createElement('script');
            s.textContent = 'window.__inline = 1';
            document.body.append(s);
            const b = document.createElement('button');
            b.setAttribute('onclick', 'window.__handler = 1');
            document.body.append(b);
            b.click();
            await new Promise(r => setTimeout(r, 300));
            return {inline: window.__inline ?? null, handler: window.__handler ?? null,
                    violations};""")
        self.assertIsNone(got["inline"])
        self.assertIsNone(got["handler"])
        directives = sorted(v["directive"] for v in got["violations"])
        self.assertEqual(len(directives), 2, got["violations"])
        self.assertRegex(directives[0], r"^script-src(-attr)?$")
        self.assertRegex(directives[1], r"^script-src(-elem)?$")
        for v in got["violations"]:
            self.assertEqual((v["policy"], v["disposition"]), (expected_policy(), "enforce"))
        # Under the same policy the page's own script runs: its timer reloads the page.
        reload = app.wait_load(start=start, timeout=RELOAD_MAX_MS / 1000)
        self.assertEqual(reload["uri"], LOCAL_ROOT)

    def test_reloads_every_five_seconds_and_at_once_on_click(self):
        app = self.open_page()
        first = app.loads()[0]
        second = app.wait_load(start=app.events.index(first) + 1, timeout=15)
        self.assertGreaterEqual(second["t"] - first["t"], RELOAD_MIN_MS)
        self.assertLessEqual(second["t"] - first["t"], RELOAD_MAX_MS)

        # Clicking well into the cycle: if the old timer outlived its document, it would fire
        # about 3.5 s after the click's reload, earlier than the lower bound below.
        wait_until(lambda: now_ms() - second["t"] >= 1500, 5)
        start = len(app.events)
        app.eval("document.getElementById('tentar').click()")
        after_click = app.wait_load(start=start, timeout=RELOAD_MAX_MS / 1000)
        self.assertEqual(after_click["uri"], LOCAL_ROOT)
        # The click's reload, not the timer's: it comes before the timer could have fired.
        self.assertLess(after_click["t"], second["t"] + RELOAD_MIN_MS)

        start = len(app.events)
        following = app.wait_load(start=start, timeout=15)
        self.assertGreaterEqual(following["t"] - after_click["t"], RELOAD_MIN_MS)
        self.assertLessEqual(following["t"] - after_click["t"], RELOAD_MAX_MS)
        self.assertEqual([e["uri"] for e in app.loads()], [LOCAL_ROOT] * 4)

    def test_index_html_is_shown_at_the_root(self):
        app = self.open_page(url="index.html")
        got = eval_steady(app, "return [location.href, document.querySelector('h1').textContent]")
        self.assertEqual(got, [LOCAL_ROOT, "Sem conexão"])
        self.assertNotIn("index.html", " ".join(e["uri"] for e in app.loads()))

    def test_default_window_icon_is_the_32px_png(self):
        self.open_page()
        width, height, expected = decode_png_rgba((ROOT / "icons" / "32x32.png").read_bytes())
        self.assertEqual((width, height), (32, 32))
        icons = net_wm_icons(self.display, self.xid)
        self.assertIn((32, 32), icons, f"sizes present: {sorted(icons)}")
        got = icons[(32, 32)]
        mismatches = [(x, y, got[y][x], expected[y][x]) for y in range(32) for x in range(32)
                      if got[y][x] != expected[y][x]]
        self.assertEqual(mismatches[:5], [], f"{len(mismatches)} pixels differ")

    def test_column_is_centred_and_fits_narrow_and_tall_windows(self):
        app = self.open_page()
        for width, height in [(380, 600), (380, 1000), (1200, 1000)]:
            with self.subTest(size=f"{width}x{height}"):
                run_x(self.display, "xdotool", "windowsize", str(self.xid), str(width),
                      str(height))
                wait_until(lambda: eval_steady(app, "return [innerWidth, innerHeight]") ==
                           [width, height], 10, interval=0.2, message="the new size")
                box = eval_steady(app, """
                    const main = document.querySelector('main');
                    const r = main.getBoundingClientRect(), s = getComputedStyle(main);
                    return {left: r.left, right: r.right, top: r.top, bottom: r.bottom,
                            width: r.width, innerWidth, innerHeight,
                            content: main.clientWidth - parseFloat(s.paddingLeft) -
                                     parseFloat(s.paddingRight),
                            scrollWidth: document.documentElement.scrollWidth};""")
                self.assertLessEqual(box["content"], 448.5, box)
                if width < 448:
                    self.assertLess(box["width"], 448, box)
                # No horizontal scrolling: the text wraps inside the window.
                self.assertLessEqual(box["scrollWidth"], box["innerWidth"], box)
                self.assertAlmostEqual(box["left"], box["innerWidth"] - box["right"], delta=3,
                                       msg=box)
                self.assertAlmostEqual(box["top"], box["innerHeight"] - box["bottom"], delta=3,
                                       msg=box)


if __name__ == "__main__":
    unittest.main()
