#!/usr/bin/env python3
"""Start-up benchmark: time from exec to the start page's first script, Orvela beside a minimal
WebKitGTK program.

A loopback HTTP server serves a page whose inline script requests /loaded as soon as it runs;
the time of that request, measured from just before the program is started, is one sample. The
two programs run interleaved (A B A B ...) after warm-up rounds, each in a fresh private home
("cold": empty profile) or in one home per program kept across its runs ("warm").

Both get the same environment: one Xvfb with openbox (unless DISPLAY is set), one session bus,
software rendering. Besides wall time each run reports the CPU time the program and its web
processes had used by then, which a busy machine disturbs less.

Usage: run.py --orvela PATH --minimal PATH [--runs 15] [--warmup 2] [--profile cold|warm|both]
The bench-startup build target builds both (Orvela without test seams) and runs this.
"""

import argparse
import http.server
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

# The end-to-end tests' private display and home serve here too.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "support"))
from orvela_test import Display as PrivateDisplay, Home  # noqa: E402

GOAL = 1.05
PAGE = b"""<!doctype html>
<html><head><meta charset="utf-8"><title>start-up</title>
<script>fetch("/loaded" + location.search, {cache: "no-store"});</script>
</head><body>start-up</body></html>
"""


class Beacon:
    """Loopback server: serves the page and records when each run's /loaded arrives."""

    def __init__(self):
        self.arrived = {}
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

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Display:
    """The caller's display, or a private Xvfb (with openbox) for the whole run."""

    def __init__(self, window_manager=True):
        self.name = os.environ.get("DISPLAY") or None
        self.private = None if self.name else PrivateDisplay(
            wm=window_manager and shutil.which("openbox") is not None)

    def __enter__(self):
        if self.private:
            self.private.__enter__()
            self.name = self.private.name
        return self

    def __exit__(self, *exc):
        if self.private:
            self.private.__exit__(*exc)


class SessionBus:
    """A session bus for the whole run when there is none, as a desktop session has one; without
    it GLib would autolaunch a bus through dbus-launch in every run of both programs. Services it
    activates (the accessibility bus) get a private home and end with it."""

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


def group_members(pgid):
    """/proc stat fields, from the state on, of every process in the process group."""
    members = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read()
        except OSError:
            continue
        # The command name may itself hold spaces and parentheses.
        fields = stat[stat.rfind(b")") + 2:].split()
        if len(fields) > 14 and int(fields[2]) == pgid:
            members.append(fields)
    return members


def group_alive(pgid):
    """Whether any process is still in the process group (the program's web processes too)."""
    return any(fields[0] != b"Z" for fields in group_members(pgid))


def group_cpu_ms(pgid):
    """User and system time of the process group so far, reaped children included."""
    ticks = sum(int(f[11]) + int(f[12]) + int(f[13]) + int(f[14]) for f in group_members(pgid))
    return ticks * 1000.0 / os.sysconf("SC_CLK_TCK")


def stop(process):
    """SIGTERM, then SIGKILL, to the program's own process group; waits until all are gone."""
    pgid = process.pid
    for sig, grace in ((signal.SIGTERM, 2.0), (signal.SIGKILL, 5.0)):
        try:
            os.killpg(pgid, sig)
            if sig == signal.SIGTERM:
                os.killpg(pgid, signal.SIGCONT)
        except ProcessLookupError:
            pass
        deadline = time.monotonic() + grace
        while time.monotonic() < deadline:
            if process.poll() is not None and not group_alive(pgid):
                return
            time.sleep(0.01)
    process.wait()


class Program:
    def __init__(self, name, command, env_for_url):
        self.name = name
        self.command = command  # "{url}" stands for the page's address
        self.env_for_url = env_for_url

    def argv(self, url):
        return [url if part == "{url}" else part for part in self.command]


def run_once(program, beacon, display, home, token, timeout, base_env):
    url = beacon.url(token)
    env = dict(base_env)
    env["DISPLAY"] = display.name
    env.update(home.env())
    env.update(program.env_for_url(url))
    log_path = os.path.join(home.root, f"{program.name}-{token}.log")
    with open(log_path, "wb") as log:
        start = time.perf_counter()
        process = subprocess.Popen(program.argv(url), env=env, cwd=home.root,
                                   stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                   start_new_session=True)
        arrived = beacon.wait(token, timeout)
        cpu = None
        if arrived is not None:
            # Frozen at once, so that the CPU figure is what the load took.
            try:
                os.killpg(process.pid, signal.SIGSTOP)
            except ProcessLookupError:
                pass
            cpu = group_cpu_ms(process.pid)
        stop(process)
    if arrived is None:
        with open(log_path, "rb") as f:
            tail = f.read()[-2000:].decode(errors="replace")
        raise RuntimeError(f"{program.name} did not load the page within {timeout}s "
                           f"(exit {process.returncode}):\n{tail}")
    os.unlink(log_path)
    return (arrived - start) * 1000.0, cpu


def measure(programs, beacon, display, profile, runs, warmup, timeout, base_env, verbose):
    """Interleaved rounds; returns {program name: [(wall ms, cpu ms), ...]} of measured runs."""
    homes = {p.name: Home() for p in programs} if profile == "warm" else None
    samples = {p.name: [] for p in programs}
    try:
        for round_number in range(warmup + runs):
            for program in programs:
                home = homes[program.name] if homes else Home()
                token = f"{profile}-{program.name}-{round_number}"
                try:
                    wall, cpu = run_once(program, beacon, display, home, token, timeout, base_env)
                finally:
                    if not homes:
                        home.cleanup()
                measured = round_number >= warmup
                if measured:
                    samples[program.name].append((wall, cpu))
                if verbose:
                    kind = "run" if measured else "warm-up"
                    print(f"  {profile:4} {program.name:8} {kind:7} {wall:8.1f} ms "
                          f"(cpu {cpu:6.0f} ms)", flush=True)
    finally:
        if homes:
            for home in homes.values():
                home.cleanup()
    return samples


def report(profile, programs, samples):
    what = "fresh home each run" if profile == "cold" else "one home per program, reused"
    print(f"{profile} profile ({what}):")
    print(f"  {'program':8} {'runs':>4} {'median':>10} {'min':>10} {'max':>10}   "
          f"{'cpu median':>10}")
    medians = {}
    cpu_medians = {}
    for p in programs:
        walls = [w for w, _ in samples[p.name]]
        cpus = [c for _, c in samples[p.name]]
        medians[p.name] = statistics.median(walls)
        cpu_medians[p.name] = statistics.median(cpus)
        print(f"  {p.name:8} {len(walls):4} {medians[p.name]:8.1f}ms {min(walls):8.1f}ms "
              f"{max(walls):8.1f}ms   {cpu_medians[p.name]:8.0f}ms")
    a, b = programs[0].name, programs[1].name
    ratio = medians[a] / medians[b]
    # Runs of one round are seconds apart, so their ratio is less swayed by a busy machine.
    paired = statistics.median(x[0] / y[0] for x, y in zip(samples[a], samples[b]))
    verdict = "met" if ratio <= GOAL else "NOT met"
    print(f"  ratio {a}/{b} (medians): {ratio:.3f}  (goal <= {GOAL}: {verdict})")
    print(f"  median of per-round ratios: {paired:.3f}; cpu ratio (medians): "
          f"{cpu_medians[a] / cpu_medians[b]:.3f}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--orvela", required=True, help="the orvela program (release build)")
    parser.add_argument("--minimal", required=True, help="the minimal WebKitGTK program")
    parser.add_argument("--runs", type=int, default=15, help="measured runs per program")
    parser.add_argument("--warmup", type=int, default=2, help="warm-up rounds, not counted")
    parser.add_argument("--profile", choices=("cold", "warm", "both"), default="both")
    parser.add_argument("--timeout", type=float, default=30.0, help="seconds to wait for a load")
    parser.add_argument("--no-wm", action="store_true", help="no openbox on a private Xvfb")
    parser.add_argument("--no-bus", action="store_true",
                        help="start no session bus when none is set (each run autolaunches one)")
    parser.add_argument("-v", "--verbose", action="store_true", help="print every sample")
    args = parser.parse_args()
    if args.runs < 1 or args.warmup < 0:
        parser.error("--runs must be at least 1 and --warmup not negative")
    for path in (args.orvela, args.minimal):
        if not os.access(path, os.X_OK):
            parser.error(f"{path} is not an executable program")

    base_env = {k: v for k, v in os.environ.items()
                if k not in ("WAYLAND_DISPLAY", "ORVELA_URL") and not k.startswith("ORVELA_TEST")}
    # Xvfb has no GPU: software rendering, no accessibility bus, the same for both.
    base_env.update({"WEBKIT_DISABLE_DMABUF_RENDERER": "1", "LIBGL_ALWAYS_SOFTWARE": "1",
                     "NO_AT_BRIDGE": "1", "GDK_BACKEND": "x11"})
    programs = [
        Program("orvela", [os.path.abspath(args.orvela)], lambda url: {"ORVELA_URL": url}),
        Program("minimal", [os.path.abspath(args.minimal), "{url}"], lambda url: {}),
    ]
    profiles = ("cold", "warm") if args.profile == "both" else (args.profile,)

    print(f"start-up: exec to the page's first script; {args.runs} runs each after "
          f"{args.warmup} warm-up rounds, interleaved; cpu = user+system time of the program "
          f"and its web processes until then", flush=True)
    beacon = Beacon()
    try:
        with Display(window_manager=not args.no_wm) as display, \
                SessionBus(wanted=not args.no_bus) as bus:
            if bus.address:
                base_env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
            for profile in profiles:
                samples = measure(programs, beacon, display, profile, args.runs, args.warmup,
                                  args.timeout, base_env, args.verbose)
                report(profile, programs, samples)
    except RuntimeError as e:
        print(f"start-up benchmark failed: {e}", file=sys.stderr)
        return 1
    finally:
        beacon.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
