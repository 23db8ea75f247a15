#!/usr/bin/env python3
"""Memory of the process tree while the offline page reloads, under Xvfb + openbox, for Orvela
beside the minimal WebKitGTK program showing the same page.

The offline page reloads itself every five seconds for as long as the window is open; here
each reload is asked for at once and waited for, so that 1,000 reloads take a minute, not an
hour and a half:
  orvela   the test build; its control channel runs a script in the page that reloads it;
  minimal  bench/startup/minimal_webkit.c on dist/index.html as a file, told on its standard
           input to run the same script.
The memory of the whole tree (PSS, and its own pages: every page it maps counted once) is read
after the first 20 reloads and after 1,000, each time as 21 readings one second apart taken
after a settling pause (10 s: the web process returns what back-to-back reloads left within
seconds; the trend line, read without a pause, shows the peaks). The web process of either
program, left alone with the page, swings between two levels about 28 MiB apart for tens of
seconds at a time, so the readings span several of the page's own reloads; their median is
the figure, their lowest (the floor, which only memory kept for good raises) is printed too.
The private pages of each process (its USS, which no other program on the machine moves) say
which process grew. Programs and their instances alternate. Goal: PSS after 1,000 within 5 %
of the PSS after 20.

Usage: reload_bench.py --orvela TEST-BUILD --minimal MINIMAL-WEBKIT [--reloads 1000]
"""

import argparse
import os
import select
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import benchkit  # noqa: E402
import orvela_test  # noqa: E402

GOAL = 0.05
EARLY = 20
OFFLINE_PAGE = os.path.join(benchkit.ROOT, "dist", "index.html")
RELOAD_SCRIPT = "setTimeout(() => location.reload(), 0)"


class OrvelaRun:
    """The test build on its offline page; reloads through the control channel."""

    def __init__(self, path, display, home, bus_address):
        orvela_test.ORVELA_BIN = os.path.abspath(path)
        extra = {"DBUS_SESSION_BUS_ADDRESS": bus_address} if bus_address else None
        self.program = orvela_test.Orvela(display, home, url="", extra_env=extra)
        try:
            self.program.window()
            self.program.wait_load()
        except BaseException:
            self.program.close()
            raise
        self.pid = self.program.process.pid

    def reload(self):
        with self.program.events_changed:
            start = len(self.program.events)
        # The reply may be lost with the document; the load event tells that the reload is done.
        self.program.connection.sendall(
            b'{"op":"eval","id":0,"js":"' + RELOAD_SCRIPT.encode() + b'; return 0;"}\n')
        self.program.wait_event(lambda e: e.get("event") == "load", timeout=30, start=start)

    def close(self):
        self.program.close()


class MinimalRun:
    """The minimal WebKitGTK program on the same page; reloads through its standard input."""

    def __init__(self, path, display, home, bus_address):
        env = benchkit.base_environment()
        env.update(display.env())
        env.update(home.env())
        if bus_address:
            env["DBUS_SESSION_BUS_ADDRESS"] = bus_address
        self.log = open(os.path.join(home.root, "minimal.log"), "wb")
        self.process = subprocess.Popen(
            [os.path.abspath(path), "file://" + OFFLINE_PAGE, "--reload-control"], env=env,
            cwd=home.root, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log,
            start_new_session=True)
        self.pid = self.process.pid
        self.buffer = b""
        try:
            self._wait_load(30)
        except BaseException:
            self.close()
            raise

    def _lines(self, timeout):
        """Lines that arrive within the timeout (none when it is 0 and nothing waits)."""
        ready, _, _ = select.select([self.process.stdout], [], [], timeout)
        if ready:
            chunk = os.read(self.process.stdout.fileno(), 65536)
            if not chunk:
                raise RuntimeError(f"the minimal program ended (status {self.process.poll()})")
            self.buffer += chunk
        *lines, self.buffer = self.buffer.split(b"\n")
        return lines

    def _wait_load(self, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if b"load" in self._lines(max(0.0, deadline - time.monotonic())):
                return
        raise RuntimeError("the minimal program did not report a load in time")

    def reload(self):
        while self._lines(0):  # loads of the page's own reloads, during a pause
            pass
        self.process.stdin.write(b"reload\n")
        self.process.stdin.flush()
        self._wait_load(30)

    def close(self):
        benchkit.stop(self.process)
        for f in (self.process.stdin, self.process.stdout, self.log):
            f.close()


PROGRAMS = {"orvela": OrvelaRun, "minimal": MinimalRun}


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


def one_instance(run, reloads, samples, settle, checkpoints, out):
    trend = []
    early = None
    started = time.monotonic()
    for n in range(1, reloads + 1):
        run.reload()
        if n == EARLY:
            early = readings(run.pid, samples, settle)
            trend.append((n, statistics.median(early[0])))
        elif n in checkpoints:
            trend.append((n, benchkit.tree_memory_mib(run.pid)[0]))
    took = time.monotonic() - started
    late = readings(run.pid, samples, settle)
    trend.append((reloads, statistics.median(late[0])))
    out("    trend (reloads: PSS MiB): " + ", ".join(f"{n}: {p:.1f}" for n, p in trend) +
        f"; {took:.0f} s of reloads")
    return early, late


def measure(args, programs, display, bus_address=None, out=print):
    """{name: [(early, late)] per instance} for each (name, path) in programs; early and late
    as readings() returns them."""
    step = max(1, args.reloads // 10)
    checkpoints = set(range(step, args.reloads, step))
    out(f"offline page, {args.reloads} reloads, {args.instances} instances each, alternating; "
        f"memory of the tree after {EARLY} and after {args.reloads} reloads, {args.samples} "
        "readings each, median [min-max, IQR]:")
    results = {name: [] for name, _ in programs}
    for i in range(args.instances):
        for name, path in programs:
            out(f"  {name}, instance {i + 1}:")
            home = orvela_test.Home()
            try:
                run = PROGRAMS[name](path, display, home, bus_address)
                try:
                    early, late = one_instance(run, args.reloads, args.samples,
                                               args.reload_settle, checkpoints, out)
                finally:
                    run.close()
            finally:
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
    parser.add_argument("--orvela", required=True, help="the test build (control channel)")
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
