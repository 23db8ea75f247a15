"""Downloads: nothing is written unseen, nothing existing is replaced, and a download the user did
not start is asked about first. Real pages from a loopback server; the window's notices are read
from the screen (the AT-SPI tree: what is showing, its name and its place) and answered with real
pointer clicks on their buttons. A notice that is not drawn is not seen."""

import contextlib
import http.server
import json
import os
import stat
import subprocess
import threading
import time
import unittest
import urllib.parse
from pathlib import Path

from atspi import AccessibilityBus
from loopback import LoopbackHttp
from screen import most_common, pixels
from orvela_test import E2ETestCase, run_x, wait_until
from shell_support import read_lines, register_handlers

PDF = b"%PDF-1.4\n" + bytes(range(256)) * 800  # about 200 KB
OLD = b"the user's own contract, never to be touched\n"
FRAMES = 40
# The table the GTK and the Win32 tests share.
TABLE = json.loads((Path(__file__).resolve().parents[1] / "shell" / "cases" /
                    "downloads.json").read_text())
# A file the tests' links point to, of a type that says nothing of its own.
BINARY = ("/arquivos/arquivo.bin", bytes(range(256)) * 40)
# How each start of the table's "asked" is played here: the page, the file it gets, its bytes.
STARTS = {"script navigation": ("/script?contrato.pdf", "contrato.pdf", PDF),
          "frame": ("/frames?1", "contrato.pdf", PDF),
          "script click": ("/download-script?" + BINARY[0], "arquivo.bin", BINARY[1]),
          "user click": ("/link?" + BINARY[0], "arquivo.bin", BINARY[1]),
          "user click, download attribute": ("/download-link?" + BINARY[0], "arquivo.bin",
                                             BINARY[1])}


class DownloadServer(LoopbackHttp):
    """Serves attachments and the pages that start them; a held download sends its headers and
    its first bytes, then waits until released."""

    def __init__(self):
        self.requests = []
        self.lock = threading.Lock()
        self.release = threading.Event()
        # path -> (headers, body) for files the tests make up
        self.files = {}
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                path, _, query = self.path.partition("?")
                with server.lock:
                    server.requests.append(path)
                if path in server.files:
                    headers, body = server.files[path]
                    self.send_response(200)
                    for key, value in headers:
                        self.send_header(key, value)
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                    return
                if path.startswith("/file/"):
                    name = query or "contrato.pdf"
                    held = path == "/file/held"
                    broken = path == "/file/broken"
                    # Cut short the first time only.
                    if path == "/file/flaky":
                        with server.lock:
                            broken = sum(1 for p in server.requests if p == path) == 1
                    self.send_response(200)
                    self.send_header("Content-Type", "application/pdf")
                    self.send_header("Content-Disposition", f'attachment; filename="{name}"')
                    self.send_header("Content-Length", str(len(PDF)))
                    self.end_headers()
                    if held or broken:
                        self.wfile.write(PDF[:65536])
                        self.wfile.flush()
                        if held or path != "/file/flaky":
                            server.release.wait(60)
                        if broken:
                            # Hangs up before the length it announced.
                            self.close_connection = True
                            return
                        self.wfile.write(PDF[65536:])
                    else:
                        self.wfile.write(PDF)
                    return
                body = server.page(path, query).encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        # A refused download hangs up on its response.
        super().__init__(Handler, quiet_errors=True)
        # The same server under another name is another origin.
        self.other = f"http://localhost:{self.port}"

    def page(self, path, query):
        if path == "/link":
            # A link over the whole window, for a real click.
            target = query or "/file/plain"
            return ("<!doctype html><style>html,body{margin:0;height:100%}"
                    "a{display:block;width:100vw;height:100vh}</style>"
                    f"<a id=l href='{target}'>contrato</a>")
        if path == "/download-link":
            # The same link with the download attribute.
            return ("<!doctype html><style>html,body{margin:0;height:100%}"
                    "a{display:block;width:100vw;height:100vh}</style>"
                    f"<a id=l download href='{query}'>arquivo</a>")
        if path == "/download-script":
            # The same link, clicked by the page's script as it loads.
            return (f"<!doctype html><a id=l download href='{query}'>arquivo</a>"
                    "<script>document.getElementById('l').click();</script>")
        if path == "/script":
            return f"<!doctype html><script>location.href = '/file/plain?{query}';</script>"
        if path == "/frames":
            count = int(query or "1")
            # Each its own name, so that each question can be told from the one before.
            frames = "".join(f"<iframe style='display:none' src='{self.other}/file/{i}?"
                             f"{'contrato' + (f'-{i}' if i else '')}.pdf'></iframe>"
                             for i in range(count))
            return f"<!doctype html><title>frames</title>{frames}"
        return "<!doctype html><title>platform</title><p>platform page"

    def count(self, prefix):
        with self.lock:
            return sum(1 for p in self.requests if p.startswith(prefix))

    def close(self):
        self.release.set()
        super().close()


def listing(root):
    """Every file below root (relative path -> bytes); folders listed with a trailing slash."""
    found = {}
    if not os.path.isdir(root):
        return found
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        for d in dirs:
            found[os.path.normpath(os.path.join(rel, d)) + "/"] = None
        for f in files:
            path = os.path.join(folder, f)
            try:
                if not stat.S_ISREG(os.lstat(path).st_mode):
                    continue  # the control socket, for one
                with open(path, "rb") as handle:
                    found[os.path.normpath(os.path.join(rel, f))] = handle.read()
            except FileNotFoundError:
                continue  # removed while the folder is read: the program is cleaning up
    return found


class DownloadTestCase(E2ETestCase):
    # A screen reader's roles: questions and failures interrupt, the rest is a notification.
    ROLES = {"question": "alert", "error": "alert", "info": "notification"}

    def setUp(self):
        super().setUp()
        self.server = DownloadServer()
        self.addCleanup(self.server.close)
        self.downloads = os.path.join(self.home.root, "Downloads")
        self.bus = AccessibilityBus(self.display, self.home.root)
        self.addCleanup(self.bus.close)

    def launch(self, **kwargs):
        kwargs["extra_env"] = dict(kwargs.get("extra_env") or {}, **self.bus.program_env())
        return super().launch(**kwargs)

    def notice(self, app, kind=None, text=None, timeout=30):
        """The notice on screen of this kind whose text holds text: its name (the text), its
        description (the detail line), its place, and the labels and buttons drawn in it."""
        role = self.ROLES.get(kind) if kind else None

        def shown():
            for o in self.bus.tree(app.process.pid):
                if not o["showing"] or o["role"] not in ("alert", "notification"):
                    continue
                if (role and o["role"] != role) or (text and text not in o["name"]):
                    continue
                inside = self.bus.inside(app.process.pid, o)
                o["buttons"] = [b for b in inside if b["role"] == "push button"]
                o["labels"] = [l["name"] for l in inside if l["role"] == "label"]
                o["actions"] = [b["name"] for b in o["buttons"]]
                o["text"] = o["name"]
                return o
            return None
        return wait_until(shown, timeout, interval=0.15, message=f"a {kind} notice {text!r}")

    def notices(self, app):
        return [o for o in self.bus.tree(app.process.pid)
                if o["showing"] and o["role"] in ("alert", "notification")]

    @contextlib.contextmanager
    def program(self, **kwargs):
        """A program for one case of a table: closed after it, passed or not, and the downloads
        folder emptied, so the next case starts afresh."""
        app = self.launch(**kwargs)
        try:
            yield app
        finally:
            app.close()
            self.programs.remove(app)
            subprocess.run(["rm", "-rf", self.downloads], check=True)

    def hold_notices(self, app):
        """From now on the program stops at each notice until resume() is called."""
        app.request("holdNotices", on=True)

    def held(self, app, kind, text, start=0):
        """The notice the program stopped at (its own report), while it is stopped."""
        return app.wait_event(lambda e: e.get("event") == "notice" and e["kind"] == kind and
                              text in e["text"], 30, start)

    def resume(self, app, hold=False):
        app.connection.sendall((json.dumps({"op": "resume", "hold": hold}) + "\n").encode())

    def press(self, app, notice, action):
        """A real click on the button of the notice, where it is drawn."""
        button = next((b for b in notice["buttons"] if b["name"] == action), None)
        self.assertIsNotNone(button, f"no {action!r} in {notice['actions']}")
        x = button["x"] + button["width"] // 2
        y = button["y"] + button["height"] // 2
        run_x(self.display, "xdotool", "mousemove", str(x), str(y), "click", "1")

    def gone(self, app, notice, timeout=20):
        self.bus.wait_gone(app.process.pid, notice, timeout)

    def click_window(self, app):
        xid = app.window()
        run_x(self.display, "xdotool", "mousemove", "--window", str(xid), "200", "200",
              "click", "1")

    def allowed_download(self, name="contrato.pdf"):
        """A download the user did not start, allowed; the program and its done notice."""
        app = self.launch(url=self.server.url + f"/script?{name}")
        question = self.notice(app, "question")
        self.press(app, question, "Baixar")
        done = self.notice(app, "info", " foi salvo em ")
        return app, done

    def saved(self, app, previous=None):
        """Waits for the notice that a download was saved; returns the file's name."""
        done = self.notice(app, "info", " foi salvo em ")
        if previous:
            done = wait_until(lambda: (lambda n: n if previous not in n["text"] else None)(
                self.notice(app, "info", " foi salvo em ")), 30, message="a newer notice")
        return done["text"].split("”")[0].lstrip("“")


class AttachmentBesideAnExistingFile(DownloadTestCase):
    def test_existing_file_survives_and_the_download_gets_a_numbered_name(self):
        os.makedirs(self.downloads)
        existing = os.path.join(self.downloads, "contrato.pdf")
        with open(existing, "wb") as f:
            f.write(OLD)
        before = os.stat(existing)

        app = self.launch(url=self.server.url + "/link?/file/held")
        app.wait_load(self.server.url + "/link?/file/held")
        self.hold_notices(app)
        self.click_window(app)

        # The user's click started it: no question, a notice with its final name at once. The
        # program waits while the notice is up; nothing may be on disk yet.
        self.held(app, "info", "Baixando ")
        at_notice = listing(self.downloads)
        self.resume(app)
        app.request("holdNotices", on=False)
        self.resume(app)
        shown = self.notice(app, "info", "Baixando ")
        self.assertEqual(shown["text"], "Baixando “contrato (1).pdf”")
        self.assertEqual(shown["actions"], ["Cancelar"])
        self.assertEqual(at_notice, {"contrato.pdf": OLD}, "written before the notice")

        # Half-way: the partial file lies in a private staging folder, never under the final
        # name, and the existing file is as it was.
        wait_until(lambda: any(k.endswith(".wkdownload") or k.endswith("contrato (1).pdf")
                               for k in listing(self.downloads) if "/" in k.rstrip("/")), 20,
                   message="the partial file")
        during = listing(self.downloads)
        self.assertNotIn("contrato (1).pdf", during)
        staging = [k for k in during if k.endswith("/") and k.count("/") == 1]
        self.assertEqual(len(staging), 1, during)
        self.assertTrue(staging[0].startswith(".orvela-download-"), staging)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.downloads, staging[0])).st_mode),
                         0o700)
        self.assertEqual(during["contrato.pdf"], OLD)
        # The window shows how far it got: 65536 of the file's bytes, beside a progress bar
        # whose name a screen reader reads.
        wait_until(lambda: any(l.startswith("66 KB de 205 KB") for l in
                               self.notice(app, "info", "Baixando ")["labels"]), 20,
                   message="the progress line")
        bar = self.bus.wait_object(app.process.pid, "progress bar", None)
        self.assertTrue(bar["name"].startswith("Baixando “contrato (1).pdf”"), bar["name"])

        self.server.release.set()
        self.assertEqual(self.saved(app), "contrato (1).pdf")
        after = listing(self.downloads)
        self.assertEqual(after, {"contrato.pdf": OLD, "contrato (1).pdf": PDF})
        now = os.stat(existing)
        self.assertEqual((now.st_ino, now.st_mtime_ns, now.st_size),
                         (before.st_ino, before.st_mtime_ns, before.st_size))
        self.assertEqual(
            stat.S_IMODE(os.stat(os.path.join(self.downloads, "contrato (1).pdf")).st_mode),
            0o600)

    def test_free_names_of_the_shared_table(self):
        for case in TABLE["free_names"]:
            with self.subTest(case["name"]):
                os.makedirs(self.downloads)
                for name in case["existing"]:
                    with open(os.path.join(self.downloads, name), "wb") as f:
                        f.write(OLD)
                # One link, clicked once per download.
                self.assertEqual(len(set(case["downloads"])), 1)
                page = self.server.url + f"/link?/file/plain?{case['downloads'][0]}"
                with self.program(url=page) as app:
                    app.wait_load(page)
                    names = []
                    for _ in case["downloads"]:
                        self.click_window(app)
                        names.append(self.saved(app, "“" + names[-1] + "”" if names else None))
                    self.assertEqual(names, case["saved"])
                    self.assertEqual(listing(self.downloads),
                                     dict({n: OLD for n in case["existing"]},
                                          **{n: PDF for n in case["saved"]}))


class EndedEarly(DownloadTestCase):
    def test_cancelled_or_broken_downloads_leave_nothing(self):
        os.makedirs(self.downloads)
        # (what, the file, how it ends, the last notice: kind and text)
        cases = [
            ("cancelled", "held", "Cancelar", None),
            ("connection lost", "broken", None,
             ("error", "Não foi possível baixar “contrato.pdf”: a conexão falhou.")),
        ]
        for what, file, action, last in cases:
            with self.subTest(what):
                self.server.release.clear()
                app = self.launch(url=self.server.url + f"/link?/file/{file}")
                app.wait_load(self.server.url + f"/link?/file/{file}")
                self.click_window(app)
                shown = wait_until(lambda: (lambda n: n if any(
                    l.startswith("66 KB de 205 KB") for l in n["labels"]) else None)(
                        self.notice(app, "info", "Baixando ")), 20, message="the progress")
                self.assertNotEqual(listing(self.downloads), {})  # the staging folder
                if action:
                    self.press(app, shown, action)
                self.server.release.set()
                if last:
                    ended = self.notice(app, last[0], last[1])
                    self.assertEqual(ended["text"], last[1])
                    # In the progress bar's place, in the theme's warning style.
                    self.assertEqual((ended["x"], ended["width"]), (shown["x"], shown["width"]))
                    self.assertIn("Tentar de novo", ended["actions"])
                else:
                    self.gone(app, shown)
                wait_until(lambda: listing(self.downloads) == {}, 10,
                           message="the staging folder gone")
                app.close()
                self.programs.remove(app)


class UnaskedDownloads(DownloadTestCase):
    # Downloads the user did not start: each asks first and writes nothing until allowed.
    CASES = [c for c in TABLE["asked"] if c["asks"]]

    def setUp(self):
        super().setUp()
        self.server.files[BINARY[0]] = ([("Content-Type", "application/octet-stream")], BINARY[1])

    def site(self, case):
        host = "localhost" if case["site"] == "frame" else "127.0.0.1"
        return f"{host}:{self.server.port}"

    def test_refused_downloads_write_nothing(self):
        for case in self.CASES:
            with self.subTest(case["name"]):
                page, name, _ = STARTS[case["start"]]
                app = self.launch(url=self.server.url + page)
                question = self.notice(app, "question")
                self.assertEqual(question["text"],
                                 TABLE["question"].format(site=self.site(case), name=name))
                # The refusal first, for the keyboard as for the eye.
                self.assertEqual(question["actions"], ["Recusar", "Baixar"])
                self.press(app, question, "Recusar")
                self.gone(app, question)
                time.sleep(1)
                self.assertEqual(listing(self.home.root + "/Downloads"), {})
                self.assertFalse(any(name in k for k in listing(self.home.root)))
                app.close()
                self.programs.remove(app)

    def test_allowed_downloads_are_saved(self):
        for case in self.CASES:
            with self.subTest(case["name"]):
                page, name, body = STARTS[case["start"]]
                app = self.launch(url=self.server.url + page)
                question = self.notice(app, "question")
                self.assertEqual(listing(self.downloads), {})
                self.press(app, question, "Baixar")
                saved = self.saved(app)
                self.assertEqual(saved, name)
                path = os.path.join(self.downloads, saved)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), body)
                os.unlink(path)
                app.close()
                self.programs.remove(app)

    def test_forty_hidden_frames_ask_first(self):
        # The engine keeps a waiting download's connection open, so the frames' responses arrive
        # a few at a time, as earlier questions are answered. Every one of them is asked about.
        app = self.launch(url=self.server.url + f"/frames?{FRAMES}")
        asked = set()
        waiting_seen = 0
        while len(asked) < FRAMES:
            # The next question takes the place of the one answered.
            question = wait_until(
                lambda: (lambda n: n if n["name"] not in asked else None)(
                    self.notice(app, "question")), 30,
                message=f"question {len(asked) + 1}")
            self.assertEqual(len(self.notices(app)), 1)
            self.assertTrue(question["text"].startswith(f"localhost:{self.server.port} quer baixar "),
                            question["text"])
            self.assertEqual(listing(self.downloads), {})
            self.assertNotIn(question["name"], asked)
            asked.add(question["name"])
            if question["description"]:
                waiting_seen = max(waiting_seen, int(question["description"].split()[1]))
                self.assertIn("Recusar todos", question["actions"])
            self.press(app, question, "Recusar")
        self.assertGreater(waiting_seen, 0, "never more than one waiting at a time")
        self.assertEqual(self.server.count("/file/"), FRAMES)
        time.sleep(1)
        self.assertEqual(self.notices(app), [])
        self.assertEqual(listing(self.downloads), {})
        self.assertFalse(any("contrato" in k for k in listing(self.home.root)))

    def test_refuse_all_answers_every_waiting_question(self):
        app = self.launch(url=self.server.url + "/frames?8")
        notice = wait_until(lambda: (lambda n: n if n["description"] else None)(
            self.notice(app, "question")), 30, message="several questions")
        self.press(app, notice, "Recusar todos")
        # Those still to come ask again; refused the same way until all eight are done.
        def all_answered():
            if self.notices(app):
                question = self.notice(app, "question", timeout=5)
                self.press(app, question,
                           "Recusar todos" if question["description"] else "Recusar")
                time.sleep(0.3)
                return False
            return self.server.count("/file/") == 8

        wait_until(all_answered, 30, interval=0.2, message="every question answered")
        self.assertEqual(listing(self.downloads), {})

class DownloadsFolder(DownloadTestCase):
    # (what, user-dirs.dirs line or None, where the file goes, relative to home)
    CASES = [
        ("no downloads folder configured", None, "Downloads"),
        ("a configured folder that does not exist yet", 'XDG_DOWNLOAD_DIR="$HOME/Baixados"',
         "Baixados"),
        ("home itself configured", 'XDG_DOWNLOAD_DIR="$HOME/"', "Downloads"),
    ]

    def test_the_users_downloads_folder_made_if_missing_never_home(self):
        for what, line, expected in self.CASES:
            with self.subTest(what):
                config = self.home.env()["XDG_CONFIG_HOME"]
                os.makedirs(config, exist_ok=True)
                dirs = os.path.join(config, "user-dirs.dirs")
                if line:
                    with open(dirs, "w") as f:
                        f.write(line + "\n")
                elif os.path.exists(dirs):
                    os.unlink(dirs)
                app, done = self.allowed_download()
                self.assertIn(f" foi salvo em {os.path.basename(expected)}.", done["text"])
                folder = os.path.join(self.home.root, expected)
                self.assertEqual(listing(folder), {"contrato.pdf": PDF})
                self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700)
                self.assertFalse(os.path.exists(os.path.join(self.home.root, "contrato.pdf")))
                app.close()
                self.programs.remove(app)
                for name in ("Downloads", "Baixados"):
                    subprocess.run(["rm", "-rf", os.path.join(self.home.root, name)], check=True)


class OpenActions(DownloadTestCase):
    """The done notice opens the file or its folder with the user's default application."""

    def setUp(self):
        super().setUp()
        env = self.home.env()
        self.log = os.path.join(self.home.root, "opened.log")
        apps = os.path.join(env["XDG_DATA_HOME"], "applications")
        os.makedirs(apps)
        with open(os.path.join(apps, "registro.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Registro\n"
                    f"Exec=/bin/sh -c 'echo \"$1\" >> {self.log}' registro %u\n"
                    "MimeType=application/pdf;inode/directory;\n")
        os.makedirs(env["XDG_CONFIG_HOME"], exist_ok=True)
        with open(os.path.join(env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\napplication/pdf=registro.desktop\n"
                    "inode/directory=registro.desktop\n")

    def opened(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            # GIO hands a local file over as a path or as a file: URI.
            return [line.removeprefix("file://") for line in f.read().splitlines()]

    def test_open_the_file_and_its_folder(self):
        app, done = self.allowed_download()
        self.assertEqual(done["actions"], ["Abrir", "Abrir pasta", "Fechar"])
        file = os.path.join(self.downloads, "contrato.pdf")
        self.press(app, done, "Abrir")
        wait_until(lambda: self.opened() == [file], 20, message="the file opened")
        self.press(app, done, "Abrir pasta")
        wait_until(lambda: self.opened() == [file, self.downloads], 20,
                   message="the folder opened")
        self.press(app, done, "Fechar")
        wait_until(lambda: self.notices(app) == [], 10, message="the notice closed")

    def test_a_program_is_only_shown_in_its_folder(self):
        _, done = self.allowed_download("instalar.sh")
        self.assertEqual(done["actions"], ["Abrir pasta", "Fechar"])
        mode = stat.S_IMODE(os.stat(os.path.join(self.downloads, "instalar.sh")).st_mode)
        self.assertEqual(mode & 0o111, 0, "saved as something that runs")


# A Windows program's first bytes: what GIO's sniffing takes for application/x-ms-dos-executable.
PE = b"MZ\x90\x00\x03\x00\x00\x00\x04\x00\x00\x00\xff\xff\x00\x00" + bytes(240) + b"PE\x00\x00"
LAUNCHER = (b"[Desktop Entry]\nType=Application\nName=Boleto\n"
            b"Exec=sh -c 'touch /tmp/orvela-kdelnk-ran'\n")
SHELL = b"#!/bin/sh\necho ran > /tmp/orvela-script-ran\n"


class OpenOnlyWhatAViewerShows(DownloadTestCase):
    """A saved file is offered to open only when the desktop would show it in a viewer. The
    handlers a desktop has for programs (Wine's for Windows programs, the desktop's for launchers
    and scripts) are registered here, recording what they are given."""

    BODIES = {"pdf": PDF, "windows program": PE, "launcher": LAUNCHER, "shell script": SHELL,
              "batch file": b"@echo off\r\necho ran > C:\\ran.txt\r\n"}

    def setUp(self):
        super().setUp()
        self.logs = register_handlers(self.home, {
            "wine": ["application/x-ms-dos-executable", "application/x-msdownload"],
            "launcher": ["application/x-desktop", "application/x-shellscript"],
            "viewer": ["application/pdf", "text/plain"]})

    def test_what_each_file_of_the_shared_table_offers(self):
        for i, case in enumerate(TABLE["open_offered"]):
            with self.subTest(case["name"]):
                path = f"/made/{i}"
                body = self.BODIES[case["body"]]
                disposition = "attachment; filename*=UTF-8''" + urllib.parse.quote(case["sent"])
                self.server.files[path] = ([("Content-Type", case["type"]),
                                            ("Content-Disposition", disposition)], body)
                name = case["saved"]
                with self.program(url=self.server.url + f"/link?{path}") as app:
                    app.wait_load(self.server.url + f"/link?{path}")
                    self.click_window(app)
                    done = self.notice(app, "info", " foi salvo em ")
                    self.assertEqual(done["text"], f"“{name}” foi salvo em Downloads.")
                    # The bar as it is drawn.
                    self.assertEqual(done["actions"], case["actions"])
                    self.assertEqual(listing(self.downloads), {name: body})
                    mode = stat.S_IMODE(os.stat(os.path.join(self.downloads, name)).st_mode)
                    self.assertEqual(mode & 0o111, 0)
        # Nothing was opened or run.
        for log in self.logs.values():
            self.assertEqual(read_lines(log), [])

    def test_a_real_pdf_still_opens_in_the_viewer(self):
        self.server.files["/made/pdf"] = ([("Content-Type", "application/pdf"),
                                           ("Content-Disposition",
                                            "attachment; filename*=UTF-8''fatura.pdf%C2%A0")], PDF)
        app = self.launch(url=self.server.url + "/link?/made/pdf")
        app.wait_load(self.server.url + "/link?/made/pdf")
        self.click_window(app)
        done = self.notice(app, "info", " foi salvo em ")
        self.assertEqual(done["actions"], ["Abrir", "Abrir pasta", "Fechar"])
        self.press(app, done, "Abrir")
        file = os.path.join(self.downloads, "fatura.pdf")
        wait_until(lambda: read_lines(self.logs["viewer"]), 20, message="the viewer")
        self.assertEqual([line.removeprefix("file://") for line in read_lines(self.logs["viewer"])],
                         [file])
        self.assertEqual(listing(self.downloads), {"fatura.pdf": PDF})


class DownloadsTheUserAskedFor(DownloadTestCase):
    """The user's own click on a link of the top document downloads without a question, whatever
    route the engine takes for it."""

    def test_a_clicked_link_to_a_file_downloads_unasked(self):
        self.server.files[BINARY[0]] = ([("Content-Type", "application/octet-stream")], BINARY[1])
        for case in [c for c in TABLE["asked"] if not c["asks"]]:
            with self.subTest(case["name"]):
                page, name, body = STARTS[case["start"]]
                address = self.server.url + page
                with self.program(url=address) as app:
                    app.wait_load(address)
                    self.click_window(app)
                    self.assertEqual(self.saved(app), name)
                    self.assertFalse([o for o in self.notices(app) if o["role"] == "alert"])
                    self.assertEqual(listing(self.downloads), {name: body})


class DownloadBars(DownloadTestCase):
    """How the download bars behave on screen: a fixed progress bar beside its text, completions
    that go by themselves unless the pointer is on them, one at a time, failures that offer to
    try again, and an action that did nothing says so."""

    def start(self, path="/file/plain"):
        app = self.launch(url=self.server.url + f"/link?{path}")
        app.wait_load(self.server.url + f"/link?{path}")
        return app

    def pointer_away(self, app):
        """The pointer over the page, far from the bars."""
        run_x(self.display, "xdotool", "mousemove", "--window", str(app.window()), "5", "5")

    def test_progress_keeps_its_width_and_its_line(self):
        app = self.start("/file/held")
        self.click_window(app)
        widths, centres = set(), []
        bar = self.notice(app, "info", "Baixando ")
        for _ in range(8):
            bar = self.notice(app, "info", "Baixando ")
            progress = [o for o in self.bus.inside(app.process.pid, bar)
                        if o["role"] == "progress bar"]
            if progress:
                widths.add(progress[0]["width"])
            time.sleep(0.25)
        self.server.release.set()
        self.assertEqual(len(widths), 1, widths)
        # The text beside the buttons, on their line.
        done = self.notice(app, "info", " foi salvo em ")
        label = next(l for l in self.bus.inside(app.process.pid, done) if l["role"] == "label"
                     and " foi salvo em " in l["name"])
        for button in done["buttons"]:
            self.assertLessEqual(abs((label["y"] + label["height"] / 2) -
                                     (button["y"] + button["height"] / 2)), 2, (label, button))

    def test_completions_go_by_themselves_unless_the_pointer_is_on_them(self):
        app = self.start()
        self.click_window(app)
        done = self.notice(app, "info", " foi salvo em ")
        shown = time.monotonic()
        self.pointer_away(app)
        self.gone(app, done, timeout=20)
        self.assertGreater(time.monotonic() - shown, 4, "gone before it could be read")
        # The pointer on it keeps it.
        self.click_window(app)
        done = self.notice(app, "info", " foi salvo em ")
        run_x(self.display, "xdotool", "mousemove", str(done["x"] + 10), str(done["y"] + 10))
        time.sleep(12)
        self.notice(app, "info", " foi salvo em ", timeout=1)
        self.pointer_away(app)
        self.gone(app, done, timeout=15)

    def test_one_completion_bar_counts_the_others(self):
        app = self.start()
        for _ in range(3):
            self.click_window(app)
            time.sleep(0.7)
        done = wait_until(lambda: (lambda n: n if n["description"] == "e mais 2" else None)(
            self.notice(app, "info", " foi salvo em ")), 20, message="e mais 2")
        self.assertIn("contrato (2).pdf", done["name"])
        self.assertEqual(len(self.notices(app)), 1, self.notices(app))

    def test_a_failure_offers_to_try_again(self):
        app = self.start("/file/flaky")
        self.click_window(app)
        failed = self.notice(app, "error", "Não foi possível baixar “contrato.pdf”")
        self.assertEqual(failed["actions"], ["Tentar de novo", "Fechar"])
        self.pointer_away(app)
        failure_colour = most_common(c for row in pixels(self.display, failed) for c in row)
        self.press(app, failed, "Tentar de novo")
        self.assertEqual(self.saved(app), "contrato.pdf")
        # A failure does not look like a success: the theme's warning colours, not the info ones.
        self.pointer_away(app)
        done = self.notice(app, "info", " foi salvo em ")
        done_colour = most_common(c for row in pixels(self.display, done) for c in row)
        self.assertNotEqual(failure_colour, done_colour)
        self.assertEqual(listing(self.downloads), {"contrato.pdf": PDF})

    def test_open_folder_without_a_file_manager_says_so(self):
        # Whatever this desktop has for folders is taken away for this user.
        env = dict(os.environ, **self.home.env())
        listed = subprocess.run(["gio", "mime", "inode/directory"], env=env, capture_output=True,
                                text=True).stdout
        handlers = sorted({w for w in listed.split() if w.endswith(".desktop")})
        if handlers:
            os.makedirs(env["XDG_CONFIG_HOME"], exist_ok=True)
            with open(os.path.join(env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
                f.write("[Removed Associations]\ninode/directory=" + ";".join(handlers) + ";\n")
        app = self.launch(url=self.server.url + "/link")
        app.wait_load(self.server.url + "/link")
        self.click_window(app)
        done = self.notice(app, "info", " foi salvo em ")
        self.press(app, done, "Abrir pasta")
        self.notice(app, "error", "Não foi possível abrir a pasta Downloads.")


class ClosingWhileDownloading(DownloadTestCase):
    def close_window(self, app):
        run_x(self.display, "wmctrl", "-i", "-c", hex(app.window()))

    def test_closing_asks_and_continuing_keeps_the_download(self):
        app = self.launch(url=self.server.url + "/link?/file/held")
        app.wait_load(self.server.url + "/link?/file/held")
        self.click_window(app)
        self.notice(app, "info", "Baixando ")
        self.close_window(app)
        question = self.notice(app, "question", "Há um download em andamento. Sair mesmo assim?")
        self.assertEqual(question["actions"], ["Continuar", "Sair"])
        self.press(app, question, "Continuar")
        self.gone(app, question)
        self.assertIsNone(app.process.poll())
        self.server.release.set()
        self.assertEqual(self.saved(app), "contrato.pdf")
        # Nothing runs any more: closing closes.
        self.close_window(app)
        self.assertEqual(app.wait_exit(20), 0)

    def test_quitting_ends_the_download_and_leaves_nothing(self):
        app = self.launch(url=self.server.url + "/link?/file/held")
        app.wait_load(self.server.url + "/link?/file/held")
        self.click_window(app)
        self.notice(app, "info", "Baixando ")
        self.close_window(app)
        question = self.notice(app, "question", "Há um download em andamento. Sair mesmo assim?")
        self.press(app, question, "Sair")
        app.wait_exit(20)
        self.assertEqual(listing(self.downloads), {})

    def test_a_staging_folder_left_by_a_killed_run_goes_at_the_next_start(self):
        app = self.launch(url=self.server.url + "/link?/file/held")
        app.wait_load(self.server.url + "/link?/file/held")
        self.click_window(app)
        wait_until(lambda: any(k.startswith(".orvela-download-") for k in listing(self.downloads)),
                   20, message="the staging folder")
        app.kill()
        left = listing(self.downloads)
        self.assertTrue(any(k.startswith(".orvela-download-") for k in left), left)
        os.makedirs(os.path.join(self.downloads, "Fotos"))
        again = self.launch(url=self.server.url + "/")
        again.window()
        wait_until(lambda: listing(self.downloads) == {"Fotos/": None}, 20,
                   message="the leftover staging folder gone")


class ContextMenu(DownloadTestCase):
    def test_download_linked_file_saves_without_a_question(self):
        os.makedirs(self.downloads)
        with open(os.path.join(self.downloads, "contrato.pdf"), "wb") as f:
            f.write(OLD)
        app = self.launch(url=self.server.url + "/link")
        app.wait_load(self.server.url + "/link")
        xid = app.window()
        run_x(self.display, "xdotool", "mousemove", "--window", str(xid), "200", "200",
              "click", "3")
        time.sleep(1)
        # The link's menu: open, open in a new window, then the save action.
        run_x(self.display, "xdotool", "key", "Down", "Down", "Down", "Return")
        self.assertEqual(self.saved(app), "contrato (1).pdf")
        self.assertFalse(any(o["role"] == "alert" for o in self.notices(app)))
        self.assertEqual(listing(self.downloads), {"contrato.pdf": OLD, "contrato (1).pdf": PDF})


if __name__ == "__main__":
    unittest.main()
