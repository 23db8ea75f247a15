"""What the installer tests share: a private Wine session (the Windows tests' own, with registry
access through Wine's reg.exe), the places a per-user install uses, a loopback HTTP server for the
bootstrapper, and the expected identity from config/orvela.json."""

import http.server
import json
import os
import re
import shutil
import struct
import subprocess
import threading
import time
import unittest
from pathlib import Path

from wine_session import WINE, WineSession, server_log, win_path

ROOT = Path(os.environ.get("ORVELA_SOURCE_DIR", Path(__file__).resolve().parents[2]))
RECORD = json.loads((ROOT / "config" / "orvela.json").read_text())
IN_CI = os.environ.get("CI") == "true"

UNINSTALL_KEY = ("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                 + RECORD["identifier"])
CLIENT = "Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
# The runtime's client key in the three places Microsoft documents.
CLIENT_KEYS = {
    "per-user": "HKCU\\Software\\" + CLIENT,
    "per-machine 32-bit": "HKLM\\SOFTWARE\\WOW6432Node\\" + CLIENT,
    "per-machine 64-bit": "HKLM\\SOFTWARE\\" + CLIENT,
}
# Exit statuses the installer documents.
EXIT_DOWNLOAD_FAILED = 3
EXIT_RUNTIME_MISSING = 4
# What reg.exe says, and only it, for a key that is not there.
NO_SUCH_KEY = "reg: Unable to find the specified registry key"
# Proxy settings of the build machine must not send loopback requests elsewhere.
PROXY_VARIABLES = ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                   "ALL_PROXY", "no_proxy", "NO_PROXY")


def cannot_run(reason):
    """Set-up that is missing: a skip on a developer's machine, a failure in CI."""
    if IN_CI:
        raise AssertionError(reason)
    raise unittest.SkipTest(reason)


def required_file(variable):
    value = os.environ.get(variable, "")
    if not value or not Path(value).is_file():
        cannot_run(f"{variable} does not name a built file ({value!r})")
    return Path(value)


def wait_until(predicate, timeout, interval=0.1, message="condition"):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout}s waiting for {message}")
        time.sleep(interval)


def pe_machine(path):
    """The machine field of a PE file's header (0x8664 for x86-64, 0x14c for x86)."""
    data = Path(path).read_bytes()
    offset = struct.unpack_from("<I", data, 0x3C)[0]
    if data[offset:offset + 4] != b"PE\0\0":
        raise AssertionError(f"{path} is not a PE file")
    return struct.unpack_from("<H", data, offset + 4)[0]


def ico_images(path):
    """(width, height, bits) of every image in an .ico file, 0 meaning 256 as in the file."""
    data = Path(path).read_bytes()
    count = struct.unpack_from("<H", data, 4)[0]
    images = []
    for i in range(count):
        width, height, _, _, _, bits = struct.unpack_from("<BBBBHH", data, 6 + 16 * i)
        images.append((width, height, bits))
    return images


class InstallerWine(WineSession):
    """The Windows tests' Wine session (tests/win32/wine_session.py) with what installs need:
    the user's folders, registry access through Wine's reg.exe and regedit, programs in the
    background. Wine makes no menu entries on the build machine for the shortcuts, and the
    build machine's proxy settings are dropped."""

    def __enter__(self):
        super().__enter__()
        try:
            self.local_app_data_windows = self.expand("%LOCALAPPDATA%")
            self.local_app_data = self.unix_path(self.local_app_data_windows)
            self.programs_menu = self.unix_path(self.expand("%APPDATA%")) / \
                "Microsoft" / "Windows" / "Start Menu" / "Programs"
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def env(self, extra=None, drop=()):
        env = super().env(None, tuple(drop) + PROXY_VARIABLES)
        env["WINEDLLOVERRIDES"] += ";winemenubuilder.exe=d"
        env.update(extra or {})
        return env

    def start(self, args, extra_env=None):
        """`wine <args>` in the background."""
        return subprocess.Popen([WINE] + [str(a) for a in args], env=self.env(extra_env),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                errors="replace")

    def check(self, args, timeout=120):
        result = self.run([str(a) for a in args], timeout=timeout)
        if result.returncode != 0:
            raise AssertionError(f"{' '.join(map(str, args))} failed ({result.returncode}):\n"
                                 f"{result.stdout}{result.stderr}\n"
                                 f"wineserver: {server_log(self.env())[-2000:]}")
        return result.stdout

    def expand(self, text):
        return self.check(["cmd", "/c", "echo", text]).strip()

    def unix_path(self, windows_path):
        return Path(self.check(["winepath", "-u", windows_path]).strip())

    def reg_query(self, key):
        """{name: (type, value)} of a key's values, or None when the key does not exist."""
        # In English, so that reg.exe's answer can be told from anything else.
        result = self.run(["reg", "query", key], extra_env={"LC_ALL": "C.UTF-8"})
        if result.returncode != 0:
            # Only reg.exe's own answer means "no such key": any other failure (a Wine program
            # that could not start, or lost its server, exits with 1 too) is reported as what it
            # is, not taken for a missing key.
            if result.returncode == 1 and result.stdout.strip() == NO_SUCH_KEY:
                return None
            raise AssertionError(f"reg query {key} failed ({result.returncode}):\n"
                                 f"{result.stdout}{result.stderr}\n"
                                 f"wineserver: {server_log(self.env())[-2000:]}")
        values = {}
        for line in result.stdout.splitlines():
            match = re.match(r"^ {4}(\S.*?) {4}(REG_\w+)(?: {4}(.*))?$", line)
            if match:
                values[match[1]] = (match[2], match[3] or "")
        return values

    def reg_set(self, key, name, value):
        self.reg("add", key, "/v", name, "/t", "REG_SZ", "/d", value, "/f")

    def reg_delete(self, *keys):
        """Deletes keys (with their subkeys) in one regedit import."""
        names = {"HKCU": "HKEY_CURRENT_USER", "HKLM": "HKEY_LOCAL_MACHINE"}
        lines = ["REGEDIT4", ""]
        for key in keys:
            root, _, rest = key.partition("\\")
            lines.append(f"[-{names[root]}\\{rest}]")
        script = Path(self.root) / "delete.reg"
        script.write_text("\r\n".join(lines) + "\r\n", encoding="ascii")
        self.check(["regedit", "/S", win_path(script)])


class BootstrapperServer:
    """A loopback HTTP server for the bootstrapper's URL that logs every request. Modes: serve
    (200 with the body), missing (404), truncated (announces the whole body, sends half and
    closes)."""

    def __init__(self, body):
        self.body = body
        self.mode = "serve"
        self.requests = []
        self.lock = threading.Lock()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                with server.lock:
                    server.requests.append(f"{self.command} {self.path}")
                    mode = server.mode
                if mode == "missing":
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(len(server.body)))
                self.end_headers()
                if mode == "truncated":
                    self.wfile.write(server.body[:len(server.body) // 2])
                    self.close_connection = True
                else:
                    self.wfile.write(server.body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/fwlink/?LinkId=2124703"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def log(self):
        with self.lock:
            return list(self.requests)

    def reset(self, mode, body=None):
        with self.lock:
            self.mode = mode
            self.requests.clear()
            if body is not None:
                self.body = body

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class InstallerTestCase(unittest.TestCase):
    """A Wine session per test class; every test starts with nothing installed."""

    @classmethod
    def setUpClass(cls):
        try:
            cls.wine = InstallerWine().__enter__()
        except (RuntimeError, OSError, AssertionError, subprocess.SubprocessError) as error:
            cannot_run(f"the Wine session did not start: {error}")
        cls.install_dir = cls.wine.local_app_data / "Programs" / RECORD["productName"]
        cls.install_dir_windows = (cls.wine.local_app_data_windows + "\\Programs\\"
                                   + RECORD["productName"])
        cls.shortcut = cls.wine.programs_menu / (RECORD["productName"] + ".lnk")
        cls.exe_name = RECORD["package"]["packageName"] + ".exe"

    @classmethod
    def tearDownClass(cls):
        cls.wine.__exit__(None, None, None)

    def setUp(self):
        self.wine.reg_delete(UNINSTALL_KEY, *CLIENT_KEYS.values())
        shutil.rmtree(self.install_dir, ignore_errors=True)
        self.shortcut.unlink(missing_ok=True)

    def install(self, installer, env=None):
        return self.wine.run([str(installer), "/S"], extra_env=env, timeout=300)

    def assert_installed(self):
        self.assertTrue((self.install_dir / self.exe_name).is_file())
        self.assertTrue((self.install_dir / "uninstall.exe").is_file())
        self.assertTrue(self.shortcut.is_file())
        self.assertIsNotNone(self.wine.reg_query(UNINSTALL_KEY))

    def assert_nothing_installed(self):
        """Neither files nor shortcut nor an entry in the installed programs."""
        self.assertFalse(self.install_dir.exists() and any(self.install_dir.iterdir()),
                         f"files left in {self.install_dir}")
        self.assertFalse(self.shortcut.exists())
        self.assertIsNone(self.wine.reg_query(UNINSTALL_KEY))
