"""The page-to-program bridge with the real program: who may call what, malformed messages, and
what the commands do, seen from the pages themselves."""

import json
import os
import re
import struct
import time
import urllib.parse
import zlib
from pathlib import Path

from catalogue import ALL_COMMANDS, DEFAULT_COMMANDS, refusal
from orvela_test import (LOCAL_ROOT, E2ETestCase, RecordingServer, memory_kib, process_tree,
                         run_x, wait_until)


def now_ms():
    return time.monotonic() * 1000


# The offline page reloads itself every five seconds; a test that makes several calls stops
# that timer in the document it talks to.
STOP_RELOAD = "for (let i = 1; i < 1000; i++) clearTimeout(i); return location.href;"


def settle(app, label="main"):
    """Waits for a fresh document in the web view and stops its reload timer."""
    while True:
        start = len(app.events)
        loads = app.loads(label)
        if loads and now_ms() - loads[-1]["t"] < 2500:
            try:
                return app.eval(STOP_RELOAD, label=label)
            except RuntimeError:
                pass  # the document went while the script ran: take the next one
        app.wait_load(label=label, start=start, timeout=15)


# Runs `calls` ([command, args] pairs) at once in the page; each outcome is {"ok": value} or
# {"error": text}.
CALL_ALL = """
const calls = %s;
const outcomes = await Promise.all(calls.map(([command, args]) =>
  window.__orvela_host__.invoke(command, args).then(v => ({ok: v === undefined ? null : v}),
                                                    e => ({error: String(e)}))));
return outcomes;
"""


def call_all(app, calls, label="main"):
    return app.eval(CALL_ALL % json.dumps(calls), label=label)


def call(app, command, args=None, label="main"):
    return call_all(app, [[command, args or {}]], label=label)[0]


def png_chunk(kind, body):
    return (struct.pack(">I", len(body)) + kind + body +
            struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))


def png_rgba(width, height, pixels):
    """An 8-bit RGBA PNG of the rows of (r, g, b, a) pixels; a height of its own may be given
    to make a PNG that declares more rows than it holds."""
    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in pixels)
    return (b"\x89PNG\r\n\x1a\n" +
            png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            png_chunk(b"IDAT", zlib.compress(raw)) + png_chunk(b"IEND", b""))


class LocalPageCase(E2ETestCase):
    """The offline page open in the main window, its bridge ready."""

    extra_env = None

    def setUp(self):
        super().setUp()
        self.app = self.launch(url="", extra_env=self.extra_env)
        self.app.window()
        self.app.wait_load(LOCAL_ROOT)
        settle(self.app)

    def ok(self, command, args=None):
        """The value of a call that must succeed."""
        outcome = call(self.app, command, args)
        self.assertIn("ok", outcome, f"{command} {args}: {outcome}")
        return outcome["ok"]


class LocalPageAccess(LocalPageCase):
    """The local page in the main window: the default sets, nothing more."""

    def test_answers_refusals_and_unknown_names(self):
        cases = [
            ("window|title", {}, {"ok": "Orvela"}),
            ("app|version", {}, {"ok": "0.1.0"}),
            ("app|identifier", {}, {"ok": "br.com.orvela.app"}),
            ("app|host_version", {}, {"ok": "0.1.0"}),
            ("app|supports_multiple_windows", {}, {"ok": True}),
            ("window|set_title", {"title": "x"}, {"error": refusal("window|set_title")}),
            ("webview|create_webview", {"label": "x"},
             {"error": refusal("webview|create_webview")}),
            ("app|nothing", {}, {"error": "Command app|nothing not found"}),
            ("nothing", {}, {"error": "Command nothing not found"}),
            ("window|Title", {}, {"error": "Command window|Title not found"}),
        ]
        got = call_all(self.app, [[c, a] for c, a, _ in cases])
        for (command, _, expected), outcome in zip(cases, got):
            with self.subTest(command=command):
                self.assertEqual(outcome, expected)
        # The refused call changed nothing.
        self.assertEqual(call(self.app, "window|title"), {"ok": "Orvela"})

    def test_every_default_command_is_granted_and_every_other_refused(self):
        self.assertTrue(DEFAULT_COMMANDS and set(DEFAULT_COMMANDS) < set(ALL_COMMANDS))
        # A label no window or web view has: the calls that would act fail on it instead.
        args = {"label": "no-such-label"}
        got = call_all(self.app, [[c, args] for c in ALL_COMMANDS])
        for command, outcome in zip(ALL_COMMANDS, got):
            with self.subTest(command=command):
                if command in DEFAULT_COMMANDS:
                    text = outcome.get("error", "")
                    self.assertNotIn("not allowed by ACL", text)
                    self.assertNotEqual(text, f"Command {command} not found")
                else:
                    self.assertEqual(outcome, {"error": refusal(command)})

    def test_malformed_messages_are_rejected_and_the_bridge_keeps_working(self):
        cases = [
            ("42", "must be a JSON object"),
            ("null", "must be a JSON object"),
            ("'not json'", "not valid JSON"),
            ("''", "not valid JSON"),
            ("({})", "has no \"command\""),
            ("({command: 1})", "\"command\" must be a string"),
            ("({command: 'app|version', args: []})", "\"args\" must be a JSON object"),
            ("JSON.stringify({command: ['app|version']})", "\"command\" must be a string"),
            ("JSON.stringify({command: 'app|version', args: 'x'})",
             "\"args\" must be a JSON object"),
            ("'{\"command\":\"app|version\",\"command\":\"window|title\"}'", "repeats"),
            ("JSON.stringify({command: 'app|version', args: {pad: 'x'.repeat(2 * 1024 * 1024)}})",
             "larger than"),
            ("'['.repeat(100000)", "nests deeper"),
            ("'{\"command\":\"app|version\",\"args\":' + '{\"a\":'.repeat(70) + '1' + "
             "'}'.repeat(70) + '}'", "nests deeper"),
        ]
        got = self.app.eval("""
            const post = window.__orvela_host__._post;
            const messages = [%s];
            const replies = [];
            for (const m of messages) replies.push(await post(m));
            return replies;""" % ", ".join(m for m, _ in cases))
        for (message, says), reply in zip(cases, got):
            with self.subTest(message=message[:60]):
                self.assertFalse(reply["ok"], reply)
                self.assertIn(says, reply["error"])
        self.assertEqual(call(self.app, "app|version"), {"ok": "0.1.0"})

    def test_arguments_of_the_wrong_kind_are_errors(self):
        cases = [
            ("path|join", {}, "\"paths\" must be an array of strings"),
            ("path|join", {"paths": ["a", 1]}, "\"paths\" must be an array of strings"),
            ("path|normalize", {"path": None}, "\"path\" must be a string"),
            ("path|basename", {"path": "a", "ext": 3}, "\"ext\" must be a string"),
            ("path|resolve_directory", {"directory": "nowhere"}, "not a directory name"),
            ("path|resolve_directory", {"directory": ["home"]}, "\"directory\" must be a string"),
            ("window|title", {"label": 7}, "\"label\" must be a string"),
            ("window|inner_size", {"label": "main2"}, "no window labelled \"main2\""),
            ("webview|webview_size", {"label": "x"}, "no web view labelled \"x\""),
            ("image|new", {"width": 1, "height": 1, "rgba": [1, 2, 3]}, "has 4 bytes, not 3"),
            ("image|new", {"width": 0, "height": 1, "rgba": []}, "\"width\" must be a whole"),
            ("image|new", {"width": 1.5, "height": 1, "rgba": [0] * 4}, "\"width\" must be"),
            ("image|new", {"width": "1", "height": 1, "rgba": [0] * 4}, "\"width\" must be"),
            ("image|new", {"width": 1, "height": 1, "rgba": [0, 0, 0, 256]}, "0 to 255"),
            ("image|new", {"width": 1, "height": 1, "rgba": [0, 0, 0, -1]}, "0 to 255"),
            ("image|new", {"width": 1, "height": 1, "rgba": "AAAA"}, "array of bytes"),
            ("image|new", {"width": 100000, "height": 1, "rgba": []}, "\"width\" must be"),
            ("image|size", {"rid": 999}, "no resource 999"),
            ("image|size", {"rid": -1}, "\"rid\" must be a whole number"),
            ("image|size", {"rid": 2 ** 60}, "\"rid\" must be a whole number"),
            ("image|from_bytes", {"bytes": [1, 2, 3, 4]}, "cannot be decoded"),
            ("image|from_bytes", {"bytes": []}, "no image data"),
            ("image|from_path", {"path": "/nonexistent/x.png"}, "no image file"),
            ("image|from_path", {"path": "/"}, "no image file"),
            ("resources|close", {"rid": 12345}, "no resource 12345"),
            ("menu|new", {"kind": "window"}, "\"kind\" must be"),
            ("menu|new", {"kind": "item"}, "\"text\" must be a string"),
            ("menu|items", {"rid": "1"}, "\"rid\" must be a whole number"),
            ("menu|popup", {}, "\"rid\" must be a whole number"),
            ("tray|set_tooltip", {"rid": 4242, "tooltip": "x"}, "no resource 4242"),
            ("event|listen", {"event": "a b", "handler": 1}, "an event name holds only"),
            ("event|listen", {"event": "", "handler": 1}, "1 to 128 characters"),
            ("event|listen", {"event": "x" * 129, "handler": 1}, "1 to 128 characters"),
            ("event|listen", {"event": "ok"}, "\"handler\" must be"),
            ("event|emit", {"event": 5}, "\"event\" must be a string"),
            ("event|emit_to", {"event": "ok"}, "\"target\" must be a string"),
            ("event|unlisten", {"id": 99}, "no listener 99"),
            ("app|register_listener", {"event": "ping", "handler": 1},
             "not an application event"),
            ("app|remove_listener", {"id": 0}, "\"id\" must be a whole number"),
        ]
        got = call_all(self.app, [[c, a] for c, a, _ in cases])
        for (command, args, says), outcome in zip(cases, got):
            with self.subTest(command=command, args=json.dumps(args)[:60]):
                self.assertIn("error", outcome)
                self.assertIn(says, outcome["error"])
        self.assertEqual(call(self.app, "window|title"), {"ok": "Orvela"})


class RemotePage(E2ETestCase):
    """A page on another origin in the main window is granted nothing."""

    def test_every_catalogued_command_is_refused(self):
        server = RecordingServer()
        self.addCleanup(server.close)
        app = self.launch(url=server.url + "/")
        app.wait_load(server.url + "/")
        got = call_all(app, [[c, {}] for c in ALL_COMMANDS])
        for command, outcome in zip(ALL_COMMANDS, got):
            with self.subTest(command=command):
                self.assertEqual(outcome, {"error": refusal(command)})

    def test_calls_racing_a_navigation_to_the_local_origin_are_refused(self):
        # The remote document keeps asking for images while the host sends the window to the
        # local origin (as it does for the offline page). Images are resources with ids counted
        # from 1: if any of its calls had run, the first image the local page makes would not
        # get id 1.
        page = """<!doctype html><title>remote</title><script>
          const host = window.__orvela_host__;
          let reported = 0;
          const burst = () => {
            for (let i = 0; i < 25; i++) {
              host.invoke("image|new", {width: 1, height: 1, rgba: [1, 2, 3, 4]}).then(
                () => fetch("/ran"),
                e => { if (reported++ < 2) fetch("/refused?" + encodeURIComponent(e)); });
            }
          };
          setInterval(burst, 2);
          addEventListener("pagehide", burst);
        </script>"""
        server = RecordingServer(pages={"/": page})
        self.addCleanup(server.close)
        app = self.launch(url=server.url + "/")
        app.wait_load(server.url + "/")
        time.sleep(0.4)
        app.request("navigate", url=LOCAL_ROOT)
        app.wait_load(LOCAL_ROOT, timeout=30)
        settle(app)
        made = call(app, "image|new", {"width": 1, "height": 1, "rgba": [9, 9, 9, 9]})
        self.assertEqual(made, {"ok": {"rid": 1, "width": 1, "height": 1}})
        paths = server.paths()
        self.assertNotIn("/ran", paths)
        refused = [urllib.parse.unquote(p.split("?", 1)[1]) for p in paths
                   if p.startswith("/refused?")]
        self.assertTrue(refused, paths)
        self.assertEqual(set(refused), {refusal("image|new")})


# What a document can reach: its own bridge object, the engine's raw channel in its own world,
# and what its calls to three commands get.
PROBE = """
  const host = w.__orvela_host__;
  const handlers = w.webkit && w.webkit.messageHandlers;
  const calls = [["window|title", {}], ["image|new", {width: 1, height: 1, rgba: [1, 2, 3, 4]}],
                 ["app|nothing", {}]];
  return {
    host: typeof host,
    raw: typeof (handlers && handlers.__orvela_host__),
    outcomes: host ? await Promise.all(calls.map(([c, a]) => host.invoke(c, a).then(
        v => ({ok: v === undefined ? null : v}), e => ({error: String(e)})))) : null,
  };
"""
FRAME_REFUSALS = [{"error": refusal("window|title")}, {"error": refusal("image|new")},
                  {"error": "Command app|nothing not found"}]


class CallingDocument(LocalPageCase):
    """Rights belong to the calling document: only the top document of the main window, on the
    local origin by its own account, may call anything."""

    def test_frames_inside_the_local_page_are_refused(self):
        got = self.app.eval("""
            const frame = document.createElement("iframe");
            frame.src = "orvela://localhost/";
            await new Promise(r => { frame.onload = r; document.body.appendChild(frame); });
            const w = frame.contentWindow;
            for (let i = 1; i < 1000; i++) w.clearTimeout(i);
            const framed = await (async () => { %s })();
            const top = await (async (w) => {
              const handlers = w.webkit && w.webkit.messageHandlers;
              return typeof (handlers && handlers.__orvela_host__);
            })(window);
            return {framed, top};""" % PROBE)
        self.assertEqual(got["framed"], {"host": "object", "raw": "undefined",
                                         "outcomes": FRAME_REFUSALS})
        # The top document's own world has no raw channel either: only the relay holds it.
        self.assertEqual(got["top"], "undefined")
        # Nothing ran for the frame: the first image the top document makes has id 1.
        self.assertEqual(call(self.app, "image|new", {"width": 1, "height": 1,
                                                      "rgba": [9, 9, 9, 9]}),
                         {"ok": {"rid": 1, "width": 1, "height": 1}})


class CallingDocumentRemote(E2ETestCase):
    """Frames and error pages of remote pages."""

    def test_a_frame_of_another_origin_is_refused(self):
        frame = """<!doctype html><title>frame</title><script>
          (async () => { const w = window; const report = await (async () => { %s })();
                         parent.postMessage(JSON.stringify(report), "*"); })();
        </script>""" % PROBE
        server = RecordingServer(pages={"/frame": frame})
        self.addCleanup(server.close)
        top = """<!doctype html><title>top</title><script>
          addEventListener("message", e => { window.report = JSON.parse(e.data); });
        </script><iframe src="%s/frame"></iframe>""" % server.other_origin_url
        server.pages["/"] = top
        app = self.launch(url=server.url + "/")
        app.wait_load(server.url + "/")
        report = wait_until(lambda: app.eval("return window.report || null"), 20,
                            message="the frame's report")
        self.assertEqual(report, {"host": "object", "raw": "undefined",
                                  "outcomes": FRAME_REFUSALS})
        self.assertIn("/frame", server.paths())

    def test_a_redirect_to_a_local_address_leads_nowhere(self):
        # The engine refuses to follow it; it used to show its own error page at the local
        # address (origin null, no policy), which was then judged local.
        server = RecordingServer(redirects={"/away": "orvela://localhost/x"})
        self.addCleanup(server.close)
        app = self.launch(url=server.url + "/")
        app.wait_load(server.url + "/")
        start = len(app.events)
        app.eval("setTimeout(() => { location.href = '/away'; }, 0); return null")
        app.wait_event(lambda e: e.get("event") == "load-failed" and
                       e["uri"] == "orvela://localhost/x", start=start)
        time.sleep(1)
        self.assertIn("/away", server.paths())
        self.assertEqual(app.eval("return location.href"), server.url + "/")
        self.assertEqual(call(app, "window|title"), {"error": refusal("window|title")})
        served = [e for e in app.events if e.get("event") == "local-request" and e["served"]]
        self.assertEqual(served, [])


class BoundedMessages(LocalPageCase):
    """What a page posts is bounded before the program copies it, and every call is answered."""

    # What the program (the process the user started) may grow by while a page sends 100 MB. A
    # copy of the message alone would be 100 MB; the engine's UTF-8 conversion three times that.
    PROGRAM_BOUND_KIB = 16 * 1024

    def test_a_huge_message_is_refused_before_the_program_copies_it(self):
        pid = self.app.process.pid
        # The page's text is made first, so that only the sending is measured.
        self.app.eval("window.huge = 'x'.repeat(100 * 1000 * 1000); window.huge.charAt(5e7); "
                      "return null")
        routes = {
            "invoke": "return await host.invoke('window|title', {pad: window.huge}).then("
                      "v => ({ok: v}), e => ({error: String(e)}))",
            "post": "return await host._post(window.huge)",
            # Straight to the relay, past the page script's own check.
            "event": """return await new Promise(resolve => {
                           addEventListener("__orvela_host__:answer", e => {
                             const m = JSON.parse(e.detail);
                             if (m.reply === "huge1") resolve(m);
                           });
                           dispatchEvent(new CustomEvent("__orvela_host__:call",
                             {detail: "huge1:" + window.huge, cancelable: true}));
                         });""",
        }
        for route, js in routes.items():
            with self.subTest(route=route):
                before = memory_kib(pid, "Rss")
                tree_before = sum(memory_kib(p) for p in process_tree(pid))
                got = self.app.eval("const host = window.__orvela_host__; " + js)
                after = memory_kib(pid, "Rss")
                tree_after = sum(memory_kib(p) for p in process_tree(pid))
                print(f"\n100 MB message by {route}: program RSS {before} -> {after} KiB, "
                      f"process tree PSS {tree_before} -> {tree_after} KiB")
                self.assertIn("larger than 1048576 bytes", got.get("error", ""), got)
                self.assertLess(after - before, self.PROGRAM_BOUND_KIB)
                # The tree's figure is printed, not asserted: the page's own process flattens and
                # collects its strings when the engine pleases (98 MB once under a loaded
                # machine), and that memory is the page's, not the program's.
        self.app.eval("window.huge = null; return null")
        self.assertEqual(call(self.app, "window|title"), {"ok": "Orvela"})

    def test_every_call_is_answered_and_what_cannot_be_sent_is_refused(self):
        got = self.app.eval("""
            const host = window.__orvela_host__;
            const answered = p => Promise.race([
              Promise.resolve(p).then(v => v && typeof v === "object" && "ok" in v ? v : {ok: v},
                                      e => ({error: String(e)})),
              new Promise(r => setTimeout(() => r("no answer"), 5000))]);
            const relay = (text, id) => new Promise(resolve => {
              addEventListener("__orvela_host__:answer", e => {
                const m = JSON.parse(e.detail);
                if (m.reply === id) resolve(m);
              });
              dispatchEvent(new CustomEvent("__orvela_host__:call", {detail: text,
                                                                     cancelable: true}));
            });
            const cyclic = {a: [1]};
            cyclic.a.push(cyclic);
            const shared = {x: 1};
            let deep = {};
            for (let i = 0; i < 100000; i++) deep = {d: deep};
            const title = '{"command":"window|title"}';
            const calls = {
              function: () => host.invoke("window|title", {f: function () {}}),
              functionArgs: () => host.invoke("window|title", () => 1),
              symbol: () => host.invoke("window|title", {s: Symbol("x")}),
              bigint: () => host.invoke("window|title", {n: 1n}),
              cyclic: () => host.invoke("window|title", cyclic),
              deep: () => host.invoke("window|title", deep),
              nul: () => host._post(title + "\\u0000garbage"),
              relayNul: () => relay("nul1:" + title + "\\u0000garbage", "nul1"),
              loneSurrogate: () => host._post(title + "\\ud800garbage"),
              // Not cycles: the same object twice, and a text that holds a NUL as JSON writes it.
              shared: () => host.invoke("window|title", {a: shared, b: [shared]}),
              escapedNul: () => host.invoke("window|title", {t: "a\\u0000b"}),
              relay: () => relay("ok1:" + title, "ok1"),
            };
            const out = {};
            for (const [name, make] of Object.entries(calls)) out[name] = await answered(make());
            return out;""")
        says = {
            "function": "bridge message cannot hold a function",
            "functionArgs": "bridge message cannot hold a function",
            "symbol": "bridge message cannot hold a Symbol",
            "bigint": "bridge message cannot hold a BigInt",
            "cyclic": "bridge message cannot hold an object that contains itself",
            "deep": "bridge message nests deeper than 64 levels",
            "nul": "bridge message holds a NUL character",
            "relayNul": "bridge message holds a NUL character",
            "loneSurrogate": "bridge message is not valid JSON",
        }
        for name, text in says.items():
            with self.subTest(call=name):
                self.assertEqual(got[name].get("error"), text, got[name])
        for name in ("shared", "escapedNul"):
            self.assertEqual(got[name], {"ok": "Orvela"}, name)
        self.assertEqual((got["relay"]["ok"], got["relay"]["value"]), (True, "Orvela"))
        self.assertEqual(call(self.app, "window|title"), {"ok": "Orvela"})


class OtherWindowLabels(E2ETestCase):
    """Local pages in windows that are not "main" are granted nothing, whatever the label is
    like."""

    def test_windows_with_other_labels_are_refused_everything(self):
        app = self.launch(url="")
        app.wait_load(LOCAL_ROOT)
        for label in ["main2", "mainx", "Main"]:
            with self.subTest(label=label):
                self.assertEqual(app.request("createWindow", label=label), label)
                app.wait_load(LOCAL_ROOT, label=label)
                settle(app, label)
                got = call_all(app, [[c, {}] for c in ALL_COMMANDS], label=label)
                for command, outcome in zip(ALL_COMMANDS, got):
                    self.assertEqual(outcome, {"error": refusal(command)}, command)
        # The main window keeps what it has.
        settle(app)
        self.assertEqual(call(app, "window|get_all_windows"),
                         {"ok": ["main", "main2", "mainx", "Main"]})
        webviews = call(app, "webview|get_all_webviews")["ok"]
        self.assertEqual(sorted((v["label"], v["windowLabel"]) for v in webviews),
                         sorted((l, l) for l in ["main", "main2", "mainx", "Main"]))


class Commands(LocalPageCase):
    """What the granted commands do, seen from the local page."""

    def test_window_geometry_and_state(self):
        # The plain test display has no scaling: physical and logical pixels are the same.
        self.assertEqual(self.ok("window|scale_factor"), 1)
        self.assertEqual(self.ok("window|inner_size"), {"width": 1280, "height": 820})
        self.assertEqual(self.ok("window|inner_size", {"label": "main"}),
                         self.ok("window|inner_size"))
        # The window manager's frame lies around the inner area.
        inner, outer = self.ok("window|inner_size"), self.ok("window|outer_size")
        inner_at, outer_at = self.ok("window|inner_position"), self.ok("window|outer_position")
        self.assertGreaterEqual(outer["width"], inner["width"])
        self.assertGreaterEqual(outer["height"], inner["height"])
        self.assertLessEqual(outer_at["x"], inner_at["x"])
        self.assertLessEqual(outer_at["y"], inner_at["y"])
        self.assertLessEqual(inner_at["x"] + inner["width"], outer_at["x"] + outer["width"])
        self.assertLessEqual(inner_at["y"] + inner["height"], outer_at["y"] + outer["height"])
        state = {c: self.ok(f"window|{c}") for c in [
            "is_fullscreen", "is_minimized", "is_maximized", "is_decorated", "is_resizable",
            "is_visible"]}
        self.assertEqual(state, {"is_fullscreen": False, "is_minimized": False,
                                 "is_maximized": False, "is_decorated": True,
                                 "is_resizable": True, "is_visible": True})
        self.assertIn(self.ok("window|theme"), ["light", "dark"])
        self.assertEqual(self.ok("window|get_all_windows"), ["main"])
        # The web view fills the window.
        self.assertEqual(self.ok("webview|get_all_webviews"),
                         [{"label": "main", "windowLabel": "main"}])
        self.assertEqual(self.ok("webview|webview_size"), inner)
        self.assertEqual(self.ok("webview|webview_position"), {"x": 0, "y": 0})

    def test_monitors(self):
        # The test display is one 1920x1080 screen.
        monitors = self.ok("window|available_monitors")
        self.assertEqual(len(monitors), 1)
        monitor = monitors[0]
        self.assertEqual(monitor["scaleFactor"], 1)
        self.assertEqual(monitor["size"], {"width": 1920, "height": 1080})
        self.assertEqual(monitor["position"], {"x": 0, "y": 0})
        self.assertEqual(self.ok("window|primary_monitor"), monitor)
        self.assertEqual(self.ok("window|current_monitor"), monitor)
        work = monitor["workArea"]
        self.assertLessEqual(work["size"]["width"], monitor["size"]["width"])
        self.assertLessEqual(work["size"]["height"], monitor["size"]["height"])

    def test_toggle_maximize(self):
        self.assertFalse(self.ok("window|is_maximized"))
        self.ok("window|internal_toggle_maximize")
        self.wait_for(lambda: self.ok("window|is_maximized") is True, "maximized")
        self.ok("window|internal_toggle_maximize")
        self.wait_for(lambda: self.ok("window|is_maximized") is False, "restored")

    def wait_for(self, predicate, what, timeout=10):
        deadline = time.monotonic() + timeout
        while not predicate():
            if time.monotonic() > deadline:
                self.fail(f"timed out waiting for {what}")
            time.sleep(0.1)

    def test_path_operations(self):
        cases = [
            ("path|join", {"paths": ["a", "../b", "c/"]}, "b/c/"),
            ("path|join", {"paths": ["/a", "b", "..", "c"]}, "/a/c"),
            ("path|join", {"paths": ["", ""]}, "."),
            ("path|join", {"paths": []}, "."),
            ("path|join", {"paths": ["/", "a//b", "./c"]}, "/a/b/c"),
            ("path|normalize", {"path": "/a/./b/../../../c"}, "/c"),
            ("path|normalize", {"path": "a/../../b"}, "../b"),
            ("path|normalize", {"path": "./"}, "./"),
            ("path|normalize", {"path": ""}, "."),
            ("path|normalize", {"path": "//a///b/"}, "/a/b/"),
            ("path|resolve", {"paths": ["/x", "y", "/z", "w/.."]}, "/z"),
            ("path|resolve", {"paths": ["a", "b"]}, os.path.join(self.home.root, "a", "b")),
            ("path|resolve", {"paths": []}, self.home.root),
            ("path|dirname", {"path": "/a/b/"}, "/a"),
            ("path|dirname", {"path": "/a"}, "/"),
            ("path|dirname", {"path": "a"}, "."),
            ("path|dirname", {"path": "a//b"}, "a"),
            ("path|dirname", {"path": "//"}, "/"),
            ("path|dirname", {"path": ""}, "."),
            ("path|basename", {"path": "/a/b.txt/"}, "b.txt"),
            ("path|basename", {"path": "/a/b.txt", "ext": ".txt"}, "b"),
            ("path|basename", {"path": "/a/.txt", "ext": ".txt"}, ".txt"),
            ("path|basename", {"path": "/"}, ""),
            ("path|extname", {"path": "a/b.tar.gz"}, ".gz"),
            ("path|extname", {"path": "a/.profile"}, ""),
            ("path|extname", {"path": "a/b."}, "."),
            ("path|extname", {"path": ".."}, ""),
            ("path|extname", {"path": "a.b/c"}, ""),
            ("path|is_absolute", {"path": "/a"}, True),
            ("path|is_absolute", {"path": "a/b"}, False),
            ("path|is_absolute", {"path": ""}, False),
        ]
        got = call_all(self.app, [[c, a] for c, a, _ in cases])
        for (command, args, expected), outcome in zip(cases, got):
            with self.subTest(command=command, args=args):
                self.assertEqual(outcome, {"ok": expected})

    def test_standard_directories(self):
        env = self.home.env()
        identifier = "br.com.orvela.app"
        cases = {
            "home": env["HOME"], "data": env["XDG_DATA_HOME"], "cache": env["XDG_CACHE_HOME"],
            "config": env["XDG_CONFIG_HOME"], "runtime": env["XDG_RUNTIME_DIR"],
            "appData": os.path.join(env["XDG_DATA_HOME"], identifier),
            "appCache": os.path.join(env["XDG_CACHE_HOME"], identifier),
            "appConfig": os.path.join(env["XDG_CONFIG_HOME"], identifier),
            "resource": os.path.dirname(os.path.realpath(os.environ["ORVELA_BIN"])),
        }
        got = call_all(self.app, [["path|resolve_directory", {"directory": d}] for d in cases])
        for (name, expected), outcome in zip(cases.items(), got):
            with self.subTest(directory=name):
                self.assertEqual(outcome, {"ok": expected})
        self.assertTrue(os.path.isabs(self.ok("path|resolve_directory", {"directory": "temp"})))

    def test_images(self):
        pixels = [1, 2, 3, 4, 250, 251, 252, 253, 0, 0, 0, 0, 9, 8, 7, 6, 128, 0, 255, 1,
                  5, 5, 5, 5]
        made = self.ok("image|new", {"width": 3, "height": 2, "rgba": pixels})
        self.assertEqual((made["width"], made["height"]), (3, 2))
        self.assertEqual(self.ok("image|rgba", {"rid": made["rid"]}), pixels)
        self.assertEqual(self.ok("image|size", {"rid": made["rid"]}), {"width": 3, "height": 2})

        # Decoded PNG pixels come back as they were written, alpha untouched.
        rows = [[(255, 0, 0, 255), (0, 255, 0, 128)], [(0, 0, 255, 0), (10, 20, 30, 40)]]
        png = png_rgba(2, 2, rows)
        flat = [v for row in rows for p in row for v in p]
        decoded = self.ok("image|from_bytes", {"bytes": list(png)})
        self.assertEqual(self.ok("image|size", {"rid": decoded["rid"]}),
                         {"width": 2, "height": 2})
        self.assertEqual(self.ok("image|rgba", {"rid": decoded["rid"]}), flat)
        path = os.path.join(self.home.root, "pixels.png")
        Path(path).write_bytes(png)
        from_file = self.ok("image|from_path", {"path": path})
        self.assertEqual(self.ok("image|rgba", {"rid": from_file["rid"]}), flat)
        # A file that declares an image too large to hold is refused before decoding.
        huge = png_rgba(20000, 20000, [[(0, 0, 0, 0)]])
        outcome = call(self.app, "image|from_bytes", {"bytes": list(huge)})
        self.assertIn("larger than", outcome.get("error", ""))

        # Ids are new each time; a closed resource is gone for every command.
        rids = [made["rid"], decoded["rid"], from_file["rid"]]
        self.assertEqual(len(set(rids)), 3)
        self.assertIsNone(self.ok("resources|close", {"rid": made["rid"]}))
        for command in ["image|rgba", "image|size", "resources|close"]:
            self.assertEqual(call(self.app, command, {"rid": made["rid"]}),
                             {"error": f"no resource {made['rid']}"})
        self.assertEqual(self.ok("image|size", {"rid": decoded["rid"]}),
                         {"width": 2, "height": 2})

    def test_menus(self):
        menu = self.ok("menu|new")["rid"]
        first = self.ok("menu|new", {"kind": "item", "text": "Abrir", "id": "open"})
        second = self.ok("menu|new", {"kind": "item", "text": "Sair", "enabled": False})
        self.assertEqual(first["id"], "open")
        self.assertEqual(second["id"], str(second["rid"]))
        self.assertEqual(self.ok("menu|items", {"rid": menu}), [])
        self.assertIsNone(self.ok("menu|append", {"rid": menu,
                                                   "items": [first["rid"], second["rid"]]}))
        self.assertEqual(self.ok("menu|items", {"rid": menu}), [
            {"rid": first["rid"], "id": "open", "kind": "item", "text": "Abrir", "enabled": True},
            {"rid": second["rid"], "id": second["id"], "kind": "item", "text": "Sair",
             "enabled": False}])

        self.ok("menu|set_text", {"rid": first["rid"], "text": "Abrir…"})
        self.ok("menu|set_enabled", {"rid": second["rid"], "enabled": True})
        self.assertEqual(self.ok("menu|text", {"rid": first["rid"]}), "Abrir…")
        self.assertTrue(self.ok("menu|is_enabled", {"rid": second["rid"]}))

        refused = [
            ("menu|append", {"rid": menu, "items": [first["rid"]]}, "is in a menu already"),
            ("menu|append", {"rid": first["rid"], "items": []}, "is a menu item, not a menu"),
            ("menu|text", {"rid": menu}, "is a menu, not a menu item"),
            ("menu|set_enabled", {"rid": first["rid"], "enabled": "no"}, "\"enabled\""),
        ]
        for command, args, says in refused:
            with self.subTest(command=command, args=args):
                self.assertIn(says, call(self.app, command, args).get("error", ""))

        self.ok("menu|remove", {"rid": menu, "item": first["rid"]})
        self.assertEqual([i["rid"] for i in self.ok("menu|items", {"rid": menu})],
                         [second["rid"]])
        self.assertIn("not in this menu",
                      call(self.app, "menu|remove", {"rid": menu, "item": first["rid"]})["error"])
        # The menu keeps its items: closing an item's id leaves it in the menu, unnamed.
        self.ok("resources|close", {"rid": second["rid"]})
        self.assertEqual(self.ok("menu|items", {"rid": menu}),
                         [{"rid": None, "id": second["id"], "kind": "item", "text": "Sair",
                           "enabled": True}])
        # A removed item can join another menu, which pops up over the window where asked.
        other = self.ok("menu|new")["rid"]
        self.ok("menu|append", {"rid": other, "items": [first["rid"]]})
        self.assertEqual(self.popup_menus(), [])
        self.ok("menu|popup", {"rid": other, "x": 10, "y": 10})
        menus = wait_until(self.popup_menus, 10, message="a mapped popup menu window")
        self.assertEqual(len(menus), 1, menus)
        inner = self.ok("window|inner_position")
        self.assertEqual(menus[0][:2], (inner["x"] + 10, inner["y"] + 10))
        self.assertEqual(self.ok("app|version"), "0.1.0")

    def popup_menus(self):
        """The mapped popup menu windows on the display, as (x, y, width, height)."""
        tree = run_x(self.display, "xwininfo", "-root", "-children")
        found = []
        for window in re.findall(r"^\s+(0x[0-9a-f]+)", tree, re.M):
            kind = run_x(self.display, "xprop", "-id", window, "_NET_WM_WINDOW_TYPE", check=False)
            if "_NET_WM_WINDOW_TYPE_POPUP_MENU" not in kind:
                continue
            info = run_x(self.display, "xwininfo", "-id", window, check=False)
            if "IsViewable" in info:
                found.append(tuple(int(re.search(pattern, info).group(1)) for pattern in (
                    r"Absolute upper-left X:\s+(-?\d+)", r"Absolute upper-left Y:\s+(-?\d+)",
                    r"Width: (\d+)", r"Height: (\d+)")))
        return found

    def test_tray_icons(self):
        image = self.ok("image|new", {"width": 1, "height": 1, "rgba": [255, 0, 0, 255]})["rid"]
        menu = self.ok("menu|new")["rid"]
        tray = self.ok("tray|new", {"tooltip": "Orvela", "title": "Orvela", "icon": image,
                                    "menu": menu})["rid"]
        for command, args in [("tray|set_tooltip", {"tooltip": "Outra"}),
                              ("tray|set_tooltip", {"tooltip": None}),
                              ("tray|set_title", {"title": "Título"}),
                              ("tray|set_visible", {"visible": False}),
                              ("tray|set_icon", {"icon": None}),
                              ("tray|set_icon", {"icon": image}),
                              ("tray|set_menu", {"menu": None})]:
            with self.subTest(command=command, args=args):
                self.assertEqual(call(self.app, command, dict(args, rid=tray)), {"ok": None})
        self.assertIn("resource %d is a menu, not an image" % menu,
                      call(self.app, "tray|set_icon", {"rid": tray, "icon": menu})["error"])
        self.assertIn("resource %d is an image, not a tray icon" % image,
                      call(self.app, "tray|set_title", {"rid": image, "title": "x"})["error"])
        self.assertIsNone(self.ok("tray|remove", {"rid": tray}))
        self.assertEqual(call(self.app, "tray|remove", {"rid": tray}),
                         {"error": f"no resource {tray}"})
        # The image outlives the icon that showed it.
        self.assertEqual(self.ok("image|size", {"rid": image}), {"width": 1, "height": 1})

    def test_events_reach_listeners_until_they_unlisten(self):
        got = self.app.eval("""
            const host = window.__orvela_host__;
            const seen = [];
            const pause = () => new Promise(r => setTimeout(r, 300));
            const a = await host.listen("ping", e => seen.push(["a", e]));
            const b = await host.listen("ping", e => seen.push(["b", e.payload]));
            const other = await host.listen("pong", e => seen.push(["other", e.payload]));
            await host.invoke("event|emit", {event: "ping", payload: {n: 1, s: "ç\\u2028"}});
            await pause();
            await host.unlisten(b);
            await host.invoke("event|emit_to", {target: "main", event: "ping", payload: 2});
            await host.invoke("event|emit_to", {target: "nobody", event: "ping", payload: 3});
            await host.invoke("event|emit", {event: "ping"});
            await pause();
            await host.unlisten(a);
            await host.invoke("event|emit", {event: "ping", payload: 4});
            await pause();
            let again;
            try { await host.unlisten(a); } catch (e) { again = e; }
            return {a, b, other, seen, again};""")
        a, b = got["a"], got["b"]
        self.assertEqual(len({a, b, got["other"]}), 3)
        self.assertEqual(got["seen"], [
            ["a", {"event": "ping", "id": a, "payload": {"n": 1, "s": "ç\u2028"}}],
            ["b", {"n": 1, "s": "ç\u2028"}],
            ["a", {"event": "ping", "id": a, "payload": 2}],
            ["a", {"event": "ping", "id": a, "payload": None}],
        ])
        self.assertEqual(got["again"], f"this page has no listener {a}")

    def test_listeners_end_with_their_document(self):
        ids = self.app.eval("""
            const host = window.__orvela_host__;
            return [await host.listen("ping", () => {}),
                    await host.listen("theme-changed", () => {}, {app: true})];""")
        start = len(self.app.events)
        self.app.eval("setTimeout(() => location.reload(), 0); return null")
        self.app.wait_load(LOCAL_ROOT, start=start)
        settle(self.app)
        got = call_all(self.app, [["event|unlisten", {"id": ids[0]}],
                                  ["app|remove_listener", {"id": ids[1]}]])
        self.assertEqual(got, [{"error": f"this page has no listener {ids[0]}"},
                               {"error": f"this page has no listener {ids[1]}"}])
        # The new document's listeners work as before.
        got = self.app.eval("""
            const host = window.__orvela_host__;
            const seen = [];
            await host.listen("ping", e => seen.push(e.payload));
            await host.invoke("event|emit", {event: "ping", payload: "after"});
            await new Promise(r => setTimeout(r, 300));
            return seen;""")
        self.assertEqual(got, ["after"])

    def test_application_listeners(self):
        got = self.app.eval("""
            const host = window.__orvela_host__;
            const id = await host.listen("theme-changed", () => {}, {app: true});
            const removed = await host.unlisten(id);
            let again;
            try { await host.unlisten(id); } catch (e) { again = e; }
            return {id, removed, again};""")
        self.assertIsInstance(got["id"], int)
        self.assertIsNone(got["removed"])
        self.assertEqual(got["again"], f"this page has no listener {got['id']}")
        # Page events and application events are kept apart.
        page = self.app.eval("return await window.__orvela_host__.listen('x', () => {})")
        self.assertEqual(call(self.app, "app|remove_listener", {"id": page}),
                         {"error": f"this page has no listener {page}"})

    def test_devtools_toggle(self):
        self.assertEqual(call(self.app, "webview|internal_toggle_devtools"), {"ok": None})
        self.assertEqual(call(self.app, "webview|internal_toggle_devtools"), {"ok": None})
        self.assertEqual(self.ok("window|title"), "Orvela")


class ScaledCommands(LocalPageCase):
    """At 200 % the commands count physical pixels: twice the logical sizes."""

    size = "3840x2160x24"
    extra_env = {"GDK_SCALE": "2"}

    def test_scale_factor_and_sizes(self):
        self.assertEqual(self.ok("window|scale_factor"), 2)
        self.assertEqual(self.ok("window|inner_size"), {"width": 2560, "height": 1640})
        self.assertEqual(self.ok("webview|webview_size"), {"width": 2560, "height": 1640})
        monitor = self.ok("window|current_monitor")
        self.assertEqual((monitor["scaleFactor"], monitor["size"]),
                         (2, {"width": 3840, "height": 2160}))
        self.assertEqual(self.app.eval("return [innerWidth, innerHeight, devicePixelRatio]"),
                         [1280, 820, 2])


if __name__ == "__main__":
    import unittest
    unittest.main()
