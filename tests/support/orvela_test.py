"""End-to-end test support: a private X display, the real program, a loopback HTTP server.

Every test module gets its own Xvfb (and openbox where focus or minimising matters), its own home
folder and runtime folder, so tests run in parallel without seeing each other.
"""

import http.server
import json
import os
import queue
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest

ORVELA_BIN = os.environ.get("ORVELA_BIN", "")
PLATFORM_HOST = os.environ.get("ORVELA_PLATFORM_HOST", "")
LOCAL_ROOT = "orvela://localhost/"
UNDER_CI = os.environ.get("CI") == "true"


def set_up_broken(reason):
    """A test that cannot run because its set-up is broken: a failure under CI, elsewhere a skip
    (and a suite in which every test skipped fails all the same, see run_suite.py)."""
    if UNDER_CI:
        raise AssertionError(f"cannot run under CI: {reason}")
    raise unittest.SkipTest(reason)


def require_binary(test_case):
    if not ORVELA_BIN or not os.access(ORVELA_BIN, os.X_OK):
        set_up_broken(f"ORVELA_BIN ({ORVELA_BIN!r}) does not name the built program")


def wait_until(predicate, timeout, interval=0.05, message="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout}s waiting for {message}")
        time.sleep(interval)


def run_x(display, *args, check=True):
    """Runs an X client (xwininfo, xprop, xdotool, wmctrl) on the display; returns stdout."""
    result = subprocess.run(list(args), env=display.env(), capture_output=True, text=True,
                            timeout=20)
    if check and result.returncode != 0:
        raise AssertionError(f"{args[0]} failed: {result.stderr.strip()}")
    return result.stdout


class Display:
    """Xvfb on a free display number, optionally with openbox as window manager."""

    def __init__(self, wm=True, size="1920x1080x24"):
        self.wm = wm
        self.size = size
        self.xvfb = None
        self.openbox = None
        self.name = None

    def __enter__(self):
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", self.size, "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        with os.fdopen(read_fd, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip():
            self.__exit__(None, None, None)
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number.decode().strip()
        if self.wm:
            self.openbox = subprocess.Popen(["openbox", "--sm-disable"], env=self.env(),
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_until(lambda: subprocess.run(["wmctrl", "-m"], env=self.env(),
                                              capture_output=True).returncode == 0,
                       10, message="openbox")
        return self

    def __exit__(self, *exc):
        for process in (self.openbox, self.xvfb):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()

    def env(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.name
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def active_window(self):
        out = run_x(self, "xprop", "-root", "_NET_ACTIVE_WINDOW", check=False)
        try:
            return int(out.split("#")[1].split(",")[0].strip(), 16)
        except (IndexError, ValueError):
            return 0

    def client_windows(self):
        """Top-level client windows the window manager manages (mapped or not)."""
        out = run_x(self, "xprop", "-root", "_NET_CLIENT_LIST", check=False)
        if "#" not in out:
            return []
        return [int(x.strip(), 16) for x in out.split("#", 1)[1].split(",") if x.strip()]


class Home:
    """A private user: home, data, cache and runtime folders, and a session bus of its own.

    The bus lives as long as the home: a bus autolaunched on the display would outlive the first
    test's home, and the accessibility bus it starts would keep its socket in that home's runtime
    folder, gone for the next test (which keeps the program's web sandbox off)."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="orvela-e2e-")
        self.runtime = os.path.join(self.root, "run")
        os.mkdir(self.runtime, 0o700)
        self.bus = None
        self.bus_address = None
        if shutil.which("dbus-daemon"):
            # No DISPLAY: the services it starts must not leave the home's addresses on the
            # display, where the next test's programs would find them.
            env = {k: v for k, v in os.environ.items()
                   if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
            env.update(self._folders())
            self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                         "--print-address=1"], env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
            self.bus_address = self.bus.stdout.readline().strip()
            if not self.bus_address:
                self.cleanup()
                set_up_broken("dbus-daemon did not start")

    def _folders(self):
        return {
            "HOME": self.root,
            "XDG_DATA_HOME": os.path.join(self.root, "data"),
            "XDG_CACHE_HOME": os.path.join(self.root, "cache"),
            "XDG_CONFIG_HOME": os.path.join(self.root, "config"),
            "XDG_RUNTIME_DIR": self.runtime,
        }

    def env(self):
        env = self._folders()
        if self.bus_address:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        return env

    def cleanup(self):
        if self.bus:
            if self.bus.poll() is None:
                self.bus.terminate()
                try:
                    self.bus.wait(5)
                except subprocess.TimeoutExpired:
                    self.bus.kill()
            self.bus.stdout.close()
            self.bus = None
        shutil.rmtree(self.root, ignore_errors=True)


class Orvela:
    """The real program, with the test build's control channel connected."""

    def __init__(self, display, home, url=None, unset_url=False, extra_env=None, control=True,
                 args=(), cwd=None):
        self.display = display
        self.home = home
        self.events = []
        self.events_changed = threading.Condition()
        self.replies = {}
        self.next_id = 1
        self.connection = None
        self.listener = None
        env = display.env() if display else {k: v for k, v in os.environ.items()
                                             if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(home.env())
        env.pop("ORVELA_URL", None)
        if not unset_url:
            env["ORVELA_URL"] = url if url is not None else ""
        # Xvfb has no GPU: software rendering only.
        env.update({"NO_AT_BRIDGE": "1", "LIBGL_ALWAYS_SOFTWARE": "1",
                    "WEBKIT_DISABLE_DMABUF_RENDERER": "1", "GDK_BACKEND": "x11"})
        if extra_env:
            env.update(extra_env)
        env = {k: v for k, v in env.items() if v is not None}
        if control:
            self.socket_path = os.path.join(home.root, f"control-{id(self)}.sock")
            # A closed program's object may have had the same id.
            if os.path.exists(self.socket_path):
                os.unlink(self.socket_path)
            self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.listener.bind(self.socket_path)
            self.listener.listen(1)
            env["ORVELA_TEST_CONTROL"] = self.socket_path
        self.process = subprocess.Popen([ORVELA_BIN, *args], env=env, cwd=cwd or home.root,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if control:
            self.listener.settimeout(30)
            try:
                self.connection, _ = self.listener.accept()
            except socket.timeout:
                self.kill()
                raise AssertionError("the program did not connect its control channel: " +
                                     self._stderr_so_far())
            threading.Thread(target=self._read_loop, daemon=True).start()

    def _stderr_so_far(self):
        if self.process.poll() is None:
            return "(still running)"
        return self.process.stderr.read().decode(errors="replace")

    def _read_loop(self):
        buffer = b""
        while True:
            try:
                chunk = self.connection.recv(65536)
            except OSError:
                break
            if not chunk:
                break
            buffer += chunk
            while b"\n" in buffer:
                line, buffer = buffer.split(b"\n", 1)
                message = json.loads(line)
                with self.events_changed:
                    if "id" in message:
                        self.replies[message["id"]] = message
                    else:
                        self.events.append(message)
                    self.events_changed.notify_all()
        with self.events_changed:
            self.events.append({"event": "closed"})
            self.events_changed.notify_all()

    def wait_event(self, predicate, timeout=30, start=0):
        """Waits for an event after index start matching predicate; returns (index, event)."""
        deadline = time.monotonic() + timeout
        with self.events_changed:
            while True:
                for i in range(start, len(self.events)):
                    if predicate(self.events[i]):
                        return i, self.events[i]
                left = deadline - time.monotonic()
                ended = self.events and self.events[-1].get("event") == "closed"
                if left <= 0 or ended:
                    detail = ""
                    if ended and self.process.poll() is not None:
                        detail = (f"; exit {self.process.returncode}, stderr: " +
                                  self.process.stderr.read().decode(errors="replace"))
                    raise AssertionError(f"no matching event; got {self.events}{detail}")
                self.events_changed.wait(left)

    def loads(self, label="main"):
        with self.events_changed:
            return [e for e in self.events if e.get("event") == "load" and e["label"] == label]

    def wait_load(self, uri=None, label="main", timeout=30, start=0):
        return self.wait_event(lambda e: e.get("event") == "load" and e["label"] == label and
                               (uri is None or e["uri"] == uri), timeout, start)[1]

    def window(self, label="main", timeout=30):
        """The X id of the window once it is mapped."""
        return self.wait_event(lambda e: e.get("event") == "mapped" and e["label"] == label,
                               timeout)[1]["xid"]

    def request(self, op, timeout=30, **fields):
        with self.events_changed:
            request_id = self.next_id
            self.next_id += 1
        message = dict(fields, op=op, id=request_id)
        self.connection.sendall((json.dumps(message) + "\n").encode())
        deadline = time.monotonic() + timeout
        with self.events_changed:
            while request_id not in self.replies:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"no reply to {op} in {timeout}s")
                self.events_changed.wait(left)
            reply = self.replies.pop(request_id)
        if "error" in reply:
            raise RuntimeError(reply["error"])
        return reply.get("result")

    def eval(self, js, label="main", timeout=30):
        """Runs js as the body of an async function in the web view; returns its JSON value."""
        return self.request("eval", timeout=timeout, label=label, js=js)

    def wait_exit(self, timeout=30):
        try:
            code = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program did not exit")
        return code

    def stderr(self):
        if self.process.stderr.closed:
            return ""
        return self.process.stderr.read().decode(errors="replace")

    def kill(self, sig=signal.SIGKILL):
        if self.process.poll() is None:
            self.process.send_signal(sig)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                pass

    def close(self):
        self.kill(signal.SIGTERM)
        self.kill()
        for s in (self.connection, self.listener):
            if s:
                s.close()
        for pipe in (self.process.stdout, self.process.stderr):
            pipe.close()


class RecordingServer:
    """A loopback HTTP server that records every request and serves fixed pages; paths in
    redirects are answered with a 302 to the address they map to."""

    def __init__(self, pages=None, redirects=None):
        self.pages = pages or {}
        self.redirects = redirects or {}
        self.requests = []
        self.lock = threading.Lock()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                with server.lock:
                    server.requests.append({"path": self.path, "headers": dict(self.headers)})
                location = server.redirects.get(self.path.split("?")[0])
                if location is not None:
                    self.send_response(302)
                    self.send_header("Location", location)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                body = server.pages.get(self.path.split("?")[0])
                if body is None:
                    body = b"<!doctype html><title>platform</title><p>platform page</p>"
                if isinstance(body, str):
                    body = body.encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        self.url = f"http://127.0.0.1:{self.port}"
        # The same server under another name: another origin.
        self.other_origin_url = f"http://localhost:{self.port}"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def paths(self):
        with self.lock:
            return [r["path"] for r in self.requests]

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class E2ETestCase(unittest.TestCase):
    """One display and one home per test class; programs started through launch() are closed."""

    wm = True
    size = "1920x1080x24"

    @classmethod
    def setUpClass(cls):
        require_binary(cls)
        cls.display = Display(wm=cls.wm, size=cls.size).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.display.__exit__(None, None, None)

    def setUp(self):
        self.home = Home()
        self.programs = []
        self.addCleanup(self.home.cleanup)
        self.addCleanup(self._close_programs)

    def _close_programs(self):
        for p in self.programs:
            p.close()

    def launch(self, **kwargs):
        program = Orvela(self.display, self.home, **kwargs)
        self.programs.append(program)
        return program


def process_tree(pid):
    """pid and every process descended from it (the web engine's helpers included)."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        # The command name may hold spaces and parentheses: the fields start after the last ")".
        parent = int(stat.rsplit(")", 1)[1].split()[1])
        children.setdefault(parent, []).append(int(entry))
    tree, todo = [], [pid]
    while todo:
        p = todo.pop()
        tree.append(p)
        todo.extend(children.get(p, []))
    return tree


def web_process_environment(pid):
    """The environment of the program's web process, as the kernel holds it."""
    for p in process_tree(pid):
        try:
            with open(f"/proc/{p}/comm") as f:
                if f.read().strip() != "WebKitWebProces":
                    continue
            with open(f"/proc/{p}/environ", "rb") as f:
                entries = f.read().split(b"\0")
        except OSError:
            continue
        return dict(e.decode(errors="replace").split("=", 1) for e in entries if b"=" in e)
    return None


def memory_kib(pid, field="Pss"):
    """A process's memory from /proc/<pid>/smaps_rollup, in KiB ("Rss" or "Pss"); 0 when it
    is gone."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0
