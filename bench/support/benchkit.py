"""What the whole-process benchmarks share: a loopback page that reports its load, a private
display and session bus, process trees (CPU time, PSS) and summaries of samples."""

import array
import http.server
import os
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
# The end-to-end tests' private display and home serve here too.
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from orvela_test import Display as PrivateDisplay, Home  # noqa: E402,F401

PAGE = b"""<!doctype html>
<html><head><meta charset="utf-8"><title>start-up</title>
<script>fetch("/loaded" + location.search, {cache: "no-store"});
addEventListener("load", () => fetch("/viewport" + location.search + "&" + innerWidth + "x" +
                                     innerHeight, {cache: "no-store"}));</script>
</head><body>start-up</body></html>
"""

# Xvfb has no GPU: software rendering, no accessibility bus, the same for every program. Which of
# WebKit's renderers runs is each program's own choice (Orvela's follows the machine).
SOFTWARE_ENV = {"LIBGL_ALWAYS_SOFTWARE": "1", "NO_AT_BRIDGE": "1", "GDK_BACKEND": "x11"}


def base_environment():
    env = {k: v for k, v in os.environ.items()
           if k not in ("WAYLAND_DISPLAY", "ORVELA_URL") and not k.startswith("ORVELA_TEST")}
    env.update(SOFTWARE_ENV)
    return env


class Beacon:
    """Loopback server: serves the page and records when each run's /loaded arrives."""

    def __init__(self):
        self.arrived = {}
        self.viewports = {}  # token: (width, height) of the page's viewport, CSS pixels
        self.changed = threading.Condition()
        beacon = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                now = time.perf_counter()
                path, _, query = self.path.partition("?")
                if path == "/loaded":
                    with beacon.changed:
                        beacon.arrived.setdefault(query, now)
                        beacon.changed.notify_all()
                    self._answer(204, b"", "text/plain")
                elif path == "/viewport":
                    token, _, size = query.rpartition("&")
                    w, _, h = size.partition("x")
                    with beacon.changed:
                        beacon.viewports[token] = (int(w), int(h))
                        beacon.changed.notify_all()
                    self._answer(204, b"", "text/plain")
                elif path == "/":
                    self._answer(200, PAGE, "text/html; charset=utf-8")
                else:
                    self._answer(404, b"", "text/plain")

            def _answer(self, status, body, content_type):
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                if body:
                    self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def url(self, token):
        return f"http://127.0.0.1:{self.port}/?{token}"

    def wait(self, token, timeout):
        deadline = time.monotonic() + timeout
        with self.changed:
            while token not in self.arrived:
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.changed.wait(left)
            return self.arrived[token]

    def viewport(self, token, timeout):
        deadline = time.monotonic() + timeout
        with self.changed:
            while token not in self.viewports:
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.changed.wait(left)
            return self.viewports[token]

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Display(PrivateDisplay):
    """The caller's display, or a private Xvfb (with openbox) for the whole run."""

    def __init__(self, window_manager=True):
        super().__init__(wm=window_manager and shutil.which("openbox") is not None)
        self.given = os.environ.get("DISPLAY") or None

    def __enter__(self):
        if self.given:
            self.name = self.given
            return self
        return super().__enter__()

    def __exit__(self, *exc):
        if not self.given:
            super().__exit__(*exc)


class SessionBus:
    """A session bus for the whole run when there is none, as a desktop session has one; without
    it GLib would autolaunch a bus through dbus-launch in every run of every program. Services
    it activates (the accessibility bus) get a private home and end with it."""

    def __init__(self, wanted=True):
        self.process = None
        self.home = None
        self.address = os.environ.get("DBUS_SESSION_BUS_ADDRESS") or None
        self.wanted = wanted

    def __enter__(self):
        if self.address or not self.wanted or not shutil.which("dbus-daemon"):
            return self
        self.home = Home()
        env = dict(os.environ)
        env.update(self.home.env())
        self.process = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
            env=env, cwd=self.home.root, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL, start_new_session=True)
        self.address = self.process.stdout.readline().decode().strip() or None
        if not self.address:
            self.__exit__()
            raise RuntimeError("dbus-daemon did not start")
        return self

    def __exit__(self, *exc):
        if self.process:
            stop(self.process)
            self.process.stdout.close()
        if self.home:
            self.home.cleanup()


# --- Process trees ----------------------------------------------------------------------------

def _all_stats():
    """{pid: /proc stat fields from the state on} of every process."""
    stats = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read()
        except OSError:
            continue
        # The command name may itself hold spaces and parentheses.
        stats[int(entry)] = stat[stat.rfind(b")") + 2:].split()
    return stats


def tree(root):
    """{pid: stat fields} of the root, its descendants and its process group: a program's
    helpers (web processes, sandboxes, zygotes) whether or not they left the group."""
    stats = _all_stats()
    children = {}
    for pid, fields in stats.items():
        children.setdefault(int(fields[1]), []).append(pid)
    found = {}
    todo = [root] + [pid for pid, f in stats.items() if int(f[2]) == root]
    while todo:
        pid = todo.pop()
        if pid in found or pid not in stats:
            continue
        found[pid] = stats[pid]
        todo.extend(children.get(pid, []))
    return found


def tree_alive(root):
    return any(fields[0] != b"Z" for fields in tree(root).values())


def tree_cpu_ms(members):
    """User and system time of the processes so far, their reaped children included."""
    ticks = sum(int(f[11]) + int(f[12]) + int(f[13]) + int(f[14]) for f in members.values())
    return ticks * 1000.0 / os.sysconf("SC_CLK_TCK")


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup", "rb") as f:
            for line in f:
                if line.startswith(b"Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def _vmas(pid):
    """(start, end, rss KiB, shared KiB) of each mapping of the process."""
    vmas = []
    with open(f"/proc/{pid}/smaps", "rb") as f:
        for line in f:
            head = line.split(None, 1)[0]
            if not head.endswith(b":"):
                start, end = (int(x, 16) for x in head.split(b"-"))
                vmas.append([start, end, 0, 0])
            elif head == b"Rss:":
                vmas[-1][2] += int(line.split()[1])
            elif head in (b"Shared_Clean:", b"Shared_Dirty:"):
                vmas[-1][3] += int(line.split()[1])
    return vmas


def _own_pages(pid, frames):
    """KiB of the process's unshared mappings; the page frames of the mappings that share any
    page go into `frames`. None when frame numbers cannot be read (they need CAP_SYS_ADMIN)."""
    page = os.sysconf("SC_PAGE_SIZE")
    private_kib = 0
    try:
        vmas = _vmas(pid)
        with open(f"/proc/{pid}/pagemap", "rb") as f:
            for start, end, rss, shared in vmas:
                if not shared:
                    private_kib += rss
                    continue
                f.seek(start // page * 8)
                entries = array.array("Q")
                entries.frombytes(f.read((end - start) // page * 8))
                for e in entries:
                    if e >> 63:  # present
                        pfn = e & ((1 << 55) - 1)
                        if not pfn:
                            return None
                        frames.add(pfn)
    except (OSError, ValueError, IndexError):
        return None
    return private_kib


def tree_memory_mib(root):
    """(PSS, own, processes) of the whole process tree, in MiB.

    PSS divides each shared page among all processes on the machine that map it, so it moves
    with whatever else runs (other programs mapping the same libraries). `own` counts every
    page the tree maps once, whoever else maps it: what the tree costs on a machine where
    nothing else shares its pages; None when page frames cannot be read."""
    members = {pid: f for pid, f in tree(root).items() if f[0] != b"Z"}
    pss = sum(pss_kib(pid) for pid in members) / 1024.0
    frames = set()
    own = 0
    for pid in members:
        private = _own_pages(pid, frames)
        if private is None:
            own = None
            break
        own += private
    if own is not None:
        own = (own + len(frames) * os.sysconf("SC_PAGE_SIZE") // 1024) / 1024.0
    return pss, own, len(members)


def signal_tree(root, sig):
    for pid in tree(root):
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            pass


def stop(process):
    """SIGTERM, then SIGKILL, to the program and its whole tree; waits until all are gone."""
    root = process.pid
    members = set(tree(root))
    for sig, grace in ((signal.SIGTERM, 2.0), (signal.SIGKILL, 5.0)):
        members |= set(tree(root))
        for pid in members:
            try:
                os.kill(pid, sig)
                if sig == signal.SIGTERM:
                    os.kill(pid, signal.SIGCONT)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + grace
        while time.monotonic() < deadline:
            if process.poll() is not None and not any(os.path.exists(f"/proc/{p}/stat") and
                                                      _state(p) != b"Z" for p in members):
                return
            time.sleep(0.01)
    process.wait()


def _state(pid):
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            stat = f.read()
        return stat[stat.rfind(b")") + 2:].split()[0]
    except OSError:
        return b"Z"


# --- Samples --------------------------------------------------------------------------------

def spread(values):
    """'median (min-max, IQR a-b)' of a list of numbers."""
    values = sorted(values)
    if len(values) >= 4:
        q = statistics.quantiles(values, n=4)
        iqr = f"{q[0]:.1f}-{q[2]:.1f}"
    else:
        iqr = "-"
    return statistics.median(values), values[0], values[-1], iqr


def fmt(values, unit):
    median, low, high, iqr = spread(values)
    return f"{median:8.1f} {unit}  [{low:.1f}-{high:.1f}, IQR {iqr}]"
