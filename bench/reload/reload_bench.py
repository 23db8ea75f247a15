#!/usr/bin/env python3
"""Memory of the process tree while a page reloads, under Xvfb + openbox, for the shipped Orvela
beside the minimal WebKitGTK program showing the same page.

Both programs are given the same address on a loopback server: the offline page's markup, with
a script that reloads the page (location.reload(), as the offline page does) as soon as the
server says so, so that 1,000 reloads take a minute, not an hour and a half. The server counts
the loads and holds the go-ahead at the checkpoints while the memory is read; neither program
is driven in any other way, so Orvela runs as users get it (its release build, no test seams).
The memory of the whole tree (PSS, and its own pages: every page it maps counted once) is read
after the first 20 reloads and after 1,000, each time as 21 readings one second apart taken
after a settling pause (10 s: the web process returns what back-to-back reloads left within
seconds; the trend line, read without a pause, shows the peaks). The web process of either
program, left alone with the page, swings between two levels about 28 MiB apart for tens of
seconds at a time, so the readings span several of them; their median is the figure, their
lowest (the floor, which only memory kept for good raises) is printed too. The private pages of
each process (its USS, which no other program on the machine moves) say which process grew.
Programs and their instances alternate. Goal: PSS after 1,000 within 5 % of the PSS after 20.

Usage: reload_bench.py --orvela RELEASE-BUILD --minimal MINIMAL-WEBKIT [--reloads 1000]
"""

import argparse
import http.server
import os
import re
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import benchkit  # noqa: E402
import orvela_test  # noqa: E402

GOAL = 0.05
EARLY = 20
OFFLINE_PAGE = os.path.join(benchkit.ROOT, "dist", "index.html")
# Asks for the go-ahead once the page has loaded, then reloads it.
RELOAD_SCRIPT = (b'<script>addEventListener("load", () => fetch("/next", {cache: "no-store"})'
                 b'.then(() => location.reload()));</script>')


def reloading_page():
    """The offline page's markup with the reloading script in place of its own."""
    with open(OFFLINE_PAGE, "rb") as f:
        page = f.read()
    return re.sub(rb'<script src="offline.js"></script>', RELOAD_SCRIPT, page)


class ReloadServer:
    """Serves the page, counts its loads, and gives the go-ahead to reload until told to hold."""

    def __init__(self):
        self.loads = 0
        self.hold_at = None  # the go-ahead waits once this many loads have asked for it
        self.changed = threading.Condition()
        page = reloading_page()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                if self.path == "/":
                    self._answer(200, page, "text/html; charset=utf-8")
                elif self.path == "/next":
                    with server.changed:
                        server.loads += 1
                        server.changed.notify_all()
                        while server.hold_at is not None and server.loads >= server.hold_at:
                            server.changed.wait()
                    self._answer(204, b"", "text/plain")
                else:
                    self._answer(404, b"", "text/plain")

            def _answer(self, status, body, content_type):
                try:
                    self.send_response(status)
                    self.send_header("Content-Type", content_type)
                    self.send_header("Content-Length", str(len(body)))
                    self.send_header("Cache-Control", "no-store")
                    self.end_headers()
                    self.wfile.write(body)
                except OSError:
                    pass  # the program went away

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def run_until(self, loads, timeout_per_load=30):
        """Lets the page reload until it has loaded `loads` times, then holds it there."""
        with self.changed:
            self.hold_at = loads
            self.changed.notify_all()
            while self.loads < loads:
                before = self.loads
                if not self.changed.wait(timeout_per_load) and self.loads == before:
                    raise RuntimeError(f"the page stopped reloading after {self.loads} loads")

    def release(self):
        with self.changed:
            self.hold_at = None
            self.changed.notify_all()

    def close(self):
        self.release()
        self.httpd.shutdown()
        self.httpd.server_close()


class ServedRun:
    """One program on the server's page."""

    def __init__(self, argv, extra_env, display, home, bus_address):
        env = benchkit.base_environment()
        env.update(display.env())
        env.update(home.env())
        env.update(extra_env)
        if bus_address:
            env["DBUS_SESSION_BUS_ADDRESS"] = bus_address
        self.log = open(os.path.join(home.root, "program.log"), "wb")
        self.process = subprocess.Popen(argv, env=env, cwd=home.root, stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=self.log, start_new_session=True)
        self.pid = self.process.pid

    def close(self):
        benchkit.stop(self.process)
        self.log.close()


def start_program(name, path, url, display, home, bus_address):
    if name == "orvela":
        return ServedRun([os.path.abspath(path)], {"ORVELA_URL": url}, display, home, bus_address)
    return ServedRun([os.path.abspath(path), url], {}, display, home, bus_address)


def private_mib(pid):
    """USS: the process's pages that no other process maps."""
    total = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup", "rb") as f:
            for line in f:
                if line.startswith((b"Private_Clean:", b"Private_Dirty:")):
                    total += int(line.split()[1])
    except OSError:
        return 0.0
    return total / 1024.0


def private_by_process(root):
    """{process name: private MiB}, summed over processes of the same name."""
    out = {}
    for pid, fields in benchkit.tree(root).items():
        if fields[0] == b"Z":
            continue
        try:
            with open(f"/proc/{pid}/comm", encoding="utf-8", errors="replace") as f:
                name = f.read().strip()
        except OSError:
            continue
        out[name] = out.get(name, 0.0) + private_mib(pid)
    return out


def readings(pid, count, settle, interval=1.0):
    """(PSS readings, own readings or None, {process: median private MiB})."""
    time.sleep(settle)
    pss, own, private = [], [], {}
    for _ in range(count):
        p, o, _ = benchkit.tree_memory_mib(pid)
        pss.append(p)
        own.append(o)
        for name, mib in private_by_process(pid).items():
            private.setdefault(name, []).append(mib)
        time.sleep(interval)
    return (pss, (own if None not in own else None),
            {name: statistics.median(v) for name, v in private.items()})


def one_instance(run, server, reloads, samples, settle, checkpoints, out):
    trend = []
    early = None
    started = time.monotonic()
    # Loads, not reloads: the first load is the page's opening.
    for n in sorted(set(checkpoints) | {EARLY, reloads}):
        server.run_until(n + 1)
        if run.process.poll() is not None:
            raise RuntimeError(f"the program ended (status {run.process.returncode})")
        if n == EARLY:
            early = readings(run.pid, samples, settle)
            trend.append((n, statistics.median(early[0])))
        elif n != reloads:
            trend.append((n, benchkit.tree_memory_mib(run.pid)[0]))
    took = time.monotonic() - started
    late = readings(run.pid, samples, settle)
    trend.append((reloads, statistics.median(late[0])))
    out("    trend (reloads: PSS MiB): " + ", ".join(f"{n}: {p:.1f}" for n, p in trend) +
        f"; {took:.0f} s in all")
    return early, late


def measure(args, programs, display, bus_address=None, out=print):
    """{name: [(early, late)] per instance} for each (name, path) in programs; early and late
    as readings() returns them."""
    step = max(1, args.reloads // 10)
    checkpoints = set(range(step, args.reloads, step))
    out(f"the offline page's markup from a loopback server, {args.reloads} reloads, {args.instances} instances each, alternating; "
        f"memory of the tree after {EARLY} and after {args.reloads} reloads, {args.samples} "
        "readings each, median [min-max, IQR]:")
    results = {name: [] for name, _ in programs}
    for i in range(args.instances):
        for name, path in programs:
            out(f"  {name}, instance {i + 1}:")
            home = orvela_test.Home()
            server = ReloadServer()
            try:
                run = start_program(name, path, server.url, display, home, bus_address)
                try:
                    early, late = one_instance(run, server, args.reloads, args.samples,
                                               args.reload_settle, checkpoints, out)
                finally:
                    server.release()
                    run.close()
            finally:
                server.close()
                home.cleanup()
            results[name].append((early, late))
            report_instance(early, late, args.reloads, out)
    return results


def change(before, after):
    return f"{(after / before - 1) * 100:+.1f} %" if before else "-"


def report_instance(early, late, reloads, out):
    e, lt = statistics.median(early[0]), statistics.median(late[0])
    out(f"    PSS after {EARLY} {benchkit.fmt(early[0], 'MiB')}, after {reloads} "
        f"{benchkit.fmt(late[0], 'MiB')}: {change(e, lt)}, "
        f"floor {change(min(early[0]), min(late[0]))}")
    if early[1] and late[1]:
        e, lt = statistics.median(early[1]), statistics.median(late[1])
        out(f"    own pages {e:.1f} -> {lt:.1f} MiB: {change(e, lt)}, floor "
            f"{min(early[1]):.1f} -> {min(late[1]):.1f} MiB: {change(min(early[1]), min(late[1]))}")
    names = sorted(set(early[2]) | set(late[2]))
    out("    private pages by process: " + "; ".join(
        f"{name} {early[2].get(name, 0):.1f} -> {late[2].get(name, 0):.1f} MiB "
        f"({change(early[2].get(name, 0), late[2].get(name, 0))})" for name in names))


def growth(results, which=0, of=statistics.median):
    """Median over instances of the growth from the early to the late readings, each side
    summed up by `of` (median, or min for the floor)."""
    rates = []
    for early, late in results:
        if early[which] is None or late[which] is None:
            return None
        rates.append(of(late[which]) / of(early[which]) - 1)
    return statistics.median(rates)


def private_growth(results):
    """{process name: median over instances of the growth of its private pages}."""
    rates = {}
    for early, late in results:
        for name in set(early[2]) & set(late[2]):
            if early[2][name]:
                rates.setdefault(name, []).append(late[2][name] / early[2][name] - 1)
    return {name: statistics.median(r) for name, r in rates.items()}


def add_arguments(parser):
    parser.add_argument("--reloads", type=int, default=1000)
    parser.add_argument("--instances", type=int, default=2)
    parser.add_argument("--samples", type=int, default=21, help="readings per figure")
    # Reloads here come back to back; the web process hands freed memory back within seconds
    # once they stop (the page itself reloads only every five seconds).
    parser.add_argument("--reload-settle", type=float, default=10.0,
                        help="seconds after the last reload before the readings")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--orvela", required=True, help="the shipped program (release build)")
    parser.add_argument("--minimal", help="the minimal WebKitGTK program (left out when not given)")
    add_arguments(parser)
    args = parser.parse_args()
    if args.reloads <= EARLY:
        parser.error(f"--reloads must be more than {EARLY}")
    programs = [("orvela", args.orvela)] + ([("minimal", args.minimal)] if args.minimal else [])
    with benchkit.Display() as display, benchkit.SessionBus() as bus:
        results = measure(args, programs, display, bus.address)
    for name, _ in programs:
        g = growth(results[name])
        line = (f"{name}: PSS after {args.reloads} vs after {EARLY}: {g * 100:+.1f} % (goal "
                f"within {GOAL * 100:g} %: {'met' if abs(g) <= GOAL else 'NOT met'}), floor "
                f"{growth(results[name], 0, min) * 100:+.1f} %")
        if growth(results[name], 1) is not None:
            line += (f"; own pages {growth(results[name], 1) * 100:+.1f} %, floor "
                     f"{growth(results[name], 1, min) * 100:+.1f} %")
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
