"""Slow, stalled and failed loads of the platform: at every moment the window shows something,
the progress line while nothing is painted, the offline page for a platform that does not
answer, and the platform again as soon as the network is back. Judged on screen (screenshots
of the X window), by the widgets the window holds, and by the loopback server's log."""

import json
import threading
import time
from pathlib import Path

from accessibility import AccessibilityBus
from load_server import PAGE, PAGE_COLOUR, LoadServer
from orvela_test import LOCAL_ROOT, Display, E2ETestCase, Home, Orvela, wait_until
from screen import colour_counts, window_pixels
from shell_support import click, click_element, keys, settle, widgets

# The offline page's background (dist/index.html) and GTK's default theme's accent colour
# (Adwaita's selected background, #3584e4), which the progress line is drawn in.
OFFLINE = (250, 247, 242)
ACCENT = (53, 132, 228)
WHITE = (255, 255, 255)
# The window's own background (Adwaita), where the web view has drawn nothing yet.
WINDOW = (246, 245, 244)
HEADING = "return document.querySelector('h1') && document.querySelector('h1').textContent"


def rows_with(width, raw, colour, rows):
    """How many of the first rows hold the colour at all."""
    needle = bytes(colour)
    found = 0
    for row in range(rows):
        line = raw[row * width * 3:(row + 1) * width * 3]
        if any(line[i:i + 3] == needle for i in range(0, len(line), 3)):
            found += 1
    return found


def what_it_shows(display, xid):
    """The window as a user sees it: "offline", "platform", "progress" (the line over an empty
    page), "blank", or "other"."""
    width, height, raw = window_pixels(display, xid)
    counts = colour_counts(raw)
    total = width * height
    main, share = counts.most_common(1)[0]
    line = rows_with(width, raw, ACCENT, 8)
    if main == OFFLINE and share > total * 0.9:
        return "offline"
    if main == PAGE_COLOUR and share > total * 0.5:
        return "platform"
    if line and counts[ACCENT] < width * 8 and main in (WHITE, WINDOW):
        return "progress"
    if share == total:
        return "blank"
    return "other"


def program_time(app, event):
    return event["t"] / 1000.0


def first(app, predicate, start=0, timeout=30):
    return app.wait_event(predicate, timeout=timeout, start=start)


def is_event(name, uri=None):
    return lambda e: e.get("event") == name and (uri is None or e.get("uri") == uri)


class EveryModeEndsInASign(E2ETestCase):
    """Each of the server's modes, started at once, each with its own display, program and
    home (windows on one display would cover each other in the screenshots)."""
    wm = False

    # At 1 s, 5 s and 20 s after the platform's load starts.
    EXPECTED = {
        "refuse": ("offline", "offline", "offline"),
        "hang": ("progress", "progress", "offline"),
        "stall": ("progress", "progress", "offline"),
        # Nothing reaches the engine before 512 bytes (its content sniffing): at ten bytes a
        # second the platform does not answer within the limit.
        "slow": ("progress", "progress", "offline"),
        "empty": ("offline", "offline", "offline"),
        "cut": ("offline", "offline", "offline"),
        # A file: the download's question over the empty window ("other": not one colour).
        "octet": ("other", "other", "other"),
    }

    def run_mode(self, mode, results):
        home = Home()
        server = LoadServer(mode)
        display = Display(wm=False).__enter__()
        bus = AccessibilityBus(home)
        app = None
        try:
            app = Orvela(display, home, url=server.url + "/inicio", extra_env=bus.env())
            xid = app.window()
            address = server.url + "/inicio"
            _, started = first(app, is_event("load-started", address))
            # The program's clock is CLOCK_MONOTONIC, as time.monotonic().
            t0 = started["t"] / 1000.0
            seen, read = [], {}

            def read_widgets(at):
                # The window's widget, as assistive technologies read it: off the checkpoints'
                # clock, since the first look may wait for the accessibility registry to start.
                bars = [b["name"] for b in bus.widgets(display, "progress bar") if b["showing"]]
                buttons = [b["name"] for b in bus.widgets(display, "push button") if b["showing"]]
                read[at] = (bars, buttons, time.monotonic() - t0)
            readers = []
            for n, at in enumerate((1, 5, 20)):
                time.sleep(max(0.0, t0 + at - time.monotonic()))
                what = what_it_shows(display, xid)
                if what != self.EXPECTED[mode][n]:
                    # A loaded machine draws later, or is caught mid-frame; a window left blank
                    # stays so.
                    deadline = time.monotonic() + (2 if at == 1 else 1)
                    while what != self.EXPECTED[mode][n] and time.monotonic() < deadline:
                        time.sleep(0.05)
                        what = what_it_shows(display, xid)
                    results.setdefault("late", []).append((mode, time.monotonic() - t0, what))
                seen.append(what)
                if at < 20:
                    readers.append(threading.Thread(target=read_widgets, args=(at,)))
                    readers[-1].start()
            for r in readers:
                r.join(60)
            settle(max(0.0, t0 + 21 - time.monotonic()))
            results[mode] = {"seen": seen, "read": read, "events": list(app.events), "t0": t0,
                             "log": [(t - t0, m, p) for t, m, p in server.requests("/inicio")]}
        except Exception as e:  # reported by the test's thread
            results[mode] = {"error": repr(e)}
        finally:
            if app:
                app.close()
            server.close()
            bus.close()
            display.__exit__(None, None, None)
            home.cleanup()

    def test_at_1_5_and_20_seconds(self):
        results = {}
        modes = list(self.EXPECTED)
        # A few at a time: each is a web engine drawing in software.
        for batch in (modes[:3], modes[3:]):
            threads = [threading.Thread(target=self.run_mode, args=(m, results)) for m in batch]
            for t in threads:
                t.start()
            for t in threads:
                t.join(120)
        if results.get("late"):
            print("\nshown late:", results["late"], flush=True)
        for mode, expected in self.EXPECTED.items():
            with self.subTest(mode):
                r = results.get(mode, {"error": "did not finish"})
                self.assertNotIn("error", r, r.get("error"))
                self.assertEqual(tuple(r["seen"]), expected, r["events"])
                # The line is a progress bar while it shows, and only then (read before the
                # stalled modes' offline page, 15 s in).
                for at, (bars, buttons, when) in sorted(r["read"].items()):
                    what = expected[(1, 5).index(at)]
                    if when < 14:
                        self.assertEqual(bars, ["Carregando"] if what == "progress" else [],
                                         (at, when))
                    # The download's question and its buttons, and nothing saved unasked.
                    self.assertEqual("Baixar" in buttons, mode == "octet", buttons)
                print(f"\n{mode}: AT-SPI read at "
                      f"{[round(v[2], 2) for v in sorted(r['read'].values(), key=lambda v: v[2])]}",
                      flush=True)
                log = r["log"]
                if mode == "refuse":
                    self.assertEqual(log, [])
                    failures = [e for e in r["events"] if e.get("event") == "load-failed"]
                    # One attempt per reload of the offline page: about 5 in 21 s, not a loop.
                    self.assertTrue(3 <= len(failures) <= 6, failures)
                elif mode in ("empty", "cut"):
                    self.assertTrue(3 <= len(log) <= 6, log)
                elif mode == "octet":
                    self.assertEqual(len(log), 1, log)
                else:
                    # Stopped at the limit, then retried by the offline page's timer.
                    self.assertGreaterEqual(len(log), 1, log)
                    self.assertLessEqual(len(log), 2, log)
                    if len(log) == 2:
                        self.assertGreater(log[1][0] - log[0][0], 15, log)
                stalled = [e for e in r["events"] if e.get("event") == "stalled"]
                self.assertEqual(bool(stalled), mode in ("hang", "stall", "slow"), stalled)
                if stalled:
                    took = stalled[0]["t"] / 1000.0 - r["t0"]
                    print(f"\n{mode}: offline route after {took:.2f} s", flush=True)


class TheLineAndThePaint(E2ETestCase):
    wm = False

    def test_a_quick_page_shows_no_line_and_a_painted_one_ends_it(self):
        # The document paints at once, and its load never ends: an image that never comes.
        waiting = PAGE.replace("</h1>", "</h1><img src='/imagem.png' width=10 height=10>")
        server = LoadServer("ok", paths={"/imagem.png": "hang", "/lenta": "hang"},
                            pages={"/espera": waiting})
        self.addCleanup(server.close)
        app = self.launch(url=server.url + "/inicio")
        xid = app.window()
        app.wait_load(server.url + "/inicio")
        # The next page, once the web process runs: well under the line's delay.
        start = len(app.events)
        app.eval(f"location.href = {server.url + '/rapida'!r}; return true")
        app.wait_load(server.url + "/rapida", start=start)
        wait_until(lambda: what_it_shows(self.display, xid) == "platform", 10)
        settle(0.5)
        self.assertFalse([e for e in app.events[start:] if e.get("event") == "progress-shown"])

        # A page that paints while its load goes on: the line goes with the paint.
        start = len(app.events)
        app.eval(f"location.href = {server.url + '/espera'!r}; return true")
        _, painted = first(app, is_event("painted", server.url + "/espera"), start=start)
        settle(1)
        self.assertEqual(what_it_shows(self.display, xid), "platform")
        self.assertFalse([e for e in app.events[start:] if e.get("event") == "load"])
        shown = [e["event"] for e in app.events[start:] if e.get("event", "").startswith("progress")]
        self.assertIn(shown, ([], ["progress-shown", "progress-hidden"]))
        width, _, raw = window_pixels(self.display, xid)
        self.assertEqual(rows_with(width, raw, ACCENT, 8), 0)

        # While the old page stays and the next does not answer, the line runs over the old one.
        start = len(app.events)
        app.eval(f"location.href = {server.url + '/lenta'!r}; return true")
        first(app, is_event("progress-shown"), start=start, timeout=5)
        wait_until(lambda: rows_with(*window_pixels(self.display, xid)[::2], ACCENT, 8) > 0, 5,
                   message="the line over the page")
        self.assertEqual(what_it_shows(self.display, xid), "platform")


class FilesAndOtherOrigins(E2ETestCase):
    wm = False

    def test_a_start_page_of_a_type_the_engine_cannot_show_is_offered_as_a_download(self):
        server = LoadServer("octet")
        self.addCleanup(server.close)
        app = self.launch(url=server.url + "/inicio")
        xid = app.window()
        _, notice = first(app, lambda e: e.get("event") == "notice" and e.get("kind") != "removed")
        # The download's own question, not a blank window; nothing was saved unasked.
        self.assertEqual(notice["kind"], "question", notice)
        self.assertIn("inicio", notice["text"])
        texts = [w["text"] for w in widgets(app, xid)]
        self.assertIn(notice["text"], texts)
        self.assertEqual(len(server.requests("/inicio")), 1)

    def test_the_offline_page_stands_in_only_for_the_platforms_origin(self):
        platform = LoadServer("ok")
        self.addCleanup(platform.close)
        # Same site (the same IP address), another origin (another port), down.
        other = LoadServer("refuse")
        self.addCleanup(other.close)
        app = self.launch(url=platform.url + "/inicio")
        app.wait_load(platform.url + "/inicio")
        start = len(app.events)
        for target in (other.url + "/x", "http://nao-existe.invalid/x"):
            with self.subTest(target):
                app.eval(f"location.href = {target!r}; return true")
                first(app, is_event("load-failed", target), start=start)
                # The engine's own error page, and no offline page retrying it every 5 s.
                app.wait_load(target, start=start)
                settle(6)
                local = [e for e in app.events[start:] if e.get("event") == "local-request"]
                self.assertEqual(local, [])
                self.assertNotEqual(app.eval(HEADING), "Sem conexão")
                start = len(app.events)


class NetworkReturn(E2ETestCase):
    wm = False

    def offline_for(self, server):
        """The program on the offline page; also the index of the event after its load."""
        app = self.launch(url=server.url + "/inicio")
        xid = app.window()
        loaded, _ = first(app, lambda e: e.get("event") == "load" and e.get("label") == "main" and
                          e["uri"] == LOCAL_ROOT, timeout=30)
        return app, xid, loaded + 1

    def signal_right_after_a_reload(self, app, start):
        """Sends the network monitor's signal just after the offline page loaded afresh (its
        paint after the load at index start - 1, which a loaded machine may report before this
        looks), so that the page's own timer is 5 s away; returns the program's time of the
        signal."""
        index, _ = first(app, lambda e: e.get("event") == "painted" and e["uri"] == LOCAL_ROOT,
                         start=start, timeout=12)
        return app.request("networkChanged", available=True) / 1000.0, index

    def test_a_retry_that_fails_changes_nothing_on_screen(self):
        server = LoadServer("refuse")
        self.addCleanup(server.close)
        app, xid, loaded = self.offline_for(server)
        address = server.url + "/inicio"
        _, index = self.signal_right_after_a_reload(app, loaded)
        app.eval("window.marked = true; return true")
        start = len(app.events)
        app.request("networkChanged", available=True)
        first(app, is_event("load-failed", address), start=start, timeout=3)
        settle(0.5)
        # The same document (its mark is there), never loaded again in between.
        self.assertTrue(app.eval("return window.marked === true"))
        reloads = [e for e in app.events[start:]
                   if e.get("event") == "load-started" and e["uri"] == LOCAL_ROOT]
        self.assertEqual(reloads, [])
        self.assertEqual(what_it_shows(self.display, xid), "offline")
        # The monitor saying the network went away starts nothing.
        start = len(app.events)
        app.request("networkChanged", available=False)
        settle(0.5)
        self.assertFalse([e for e in app.events[start:] if e.get("event") == "load-started"])

    def test_the_platform_is_back_at_once(self):
        # A stalled platform (hang) stands for the other modes that stall: after the stall, the
        # same offline page and the same retry.
        for mode in ("refuse", "hang", "empty", "cut"):
            with self.subTest(mode):
                server = LoadServer(mode)
                self.addCleanup(server.close)
                app, xid, loaded = self.offline_for(server)
                try:
                    self.back_at_once(mode, server, app, xid, loaded)
                finally:
                    # The next mode's program must not hand off to this one.
                    app.close()

    def back_at_once(self, mode, server, app, xid, loaded):
        address = server.url + "/inicio"
        if mode == "hang":
            # The offline page's own attempt hangs on a connection made while the platform was
            # down; the signal comes while it waits.
            asked = len(server.requests("/inicio"))
            wait_until(lambda: len(server.requests("/inicio")) > asked, 10,
                       message="the offline page's own attempt")
            server.set_mode("ok")
            index = len(app.events)
            signal = app.request("networkChanged", available=True) / 1000.0
        else:
            server.set_mode("ok")
            signal, index = self.signal_right_after_a_reload(app, loaded)
        before = [r for r in server.requests("/inicio") if r[0] < signal]
        _, painted = first(app, is_event("painted", address), start=index, timeout=10)
        wait_until(lambda: what_it_shows(self.display, xid) == "platform", 10,
                   interval=0.02, message="the platform on screen")
        on_screen = time.monotonic() - signal
        took = painted["t"] / 1000.0 - signal
        print(f"\n{mode}: platform painted {took * 1000:.0f} ms after the signal, "
              f"on screen within {on_screen * 1000:.0f} ms", flush=True)
        # Well before the offline page's own timer: the signal brought it.
        self.assertLess(on_screen, 4.0)
        log = server.requests("/inicio")[len(before):]
        self.assertEqual([m for _, m, _ in log], ["ok"], log)


class HistoryThroughAnOutage(E2ETestCase):
    wm = True

    def test_back_from_the_page_that_came_back_returns_to_the_one_before(self):
        server = LoadServer("ok")
        self.addCleanup(server.close)
        a, b = server.url + "/inicio", server.url + "/b"
        app = self.launch(url=a)
        xid = app.window()
        app.wait_load(a)
        server.set_mode("refuse")
        start = len(app.events)
        click_element(app, self.display, xid, "#b")
        first(app, is_event("load-failed", b), start=start)
        app.wait_load(LOCAL_ROOT, start=start)
        server.set_mode("ok")
        # By itself: the offline page's own retry.
        app.wait_load(b, start=start, timeout=12)
        self.assertEqual(app.eval("return location.href"), b)

        # The back and forward keys and buttons both back ends' tests share.
        pairs = json.loads((Path(__file__).resolve().parents[1] / "shell" / "cases" /
                            "keys.json").read_text())["history"]

        def press(what):
            if what.startswith("button "):
                click(self.display, xid, 400, 300, button=int(what.split()[1]))
            else:
                keys(self.display, xid, what)
        for pair in pairs:
            with self.subTest(pair["back"]):
                start = len(app.events)
                press(pair["back"])
                app.wait_load(a, start=start, timeout=10)
                self.assertEqual(app.eval("return location.href"), a)
                # Forward again skips the offline page too.
                start = len(app.events)
                press(pair["forward"])
                app.wait_load(b, start=start, timeout=10)
                self.assertFalse([e for e in app.events[start:]
                                  if e.get("event") == "load-started" and e["uri"] == LOCAL_ROOT])
                self.assertEqual(server.requests("/b")[-1][1], "ok")


if __name__ == "__main__":
    import unittest
    unittest.main()
