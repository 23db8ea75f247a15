#!/usr/bin/env python3
"""Memory of the process tree while the offline page reloads, under Xvfb + openbox.

The offline page reloads itself every five seconds for as long as the window is open; here
the test build's control channel asks for each reload at once and waits for its load, so that
1,000 reloads take a minute, not an hour and a half. The memory of the whole tree (PSS, and
its own pages: every page it maps counted once) is read after the first 20 reloads and after
1,000, each time as the median of 21 readings taken after a settling pause (10 s: the
web process returns what back-to-back reloads left within seconds; the trend line, read
without a pause, shows the peaks). Several instances
are measured one after another. Goal: PSS after 1,000 within 5 % of the PSS after 20.

Usage: reload_bench.py --orvela TEST-BUILD [--reloads 1000] [--instances 2]
"""

import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import benchkit  # noqa: E402
import orvela_test  # noqa: E402

GOAL = 0.05
EARLY = 20


def readings(pid, count, settle, interval=0.1):
    time.sleep(settle)
    pss, own = [], []
    for _ in range(count):
        p, o, _ = benchkit.tree_memory_mib(pid)
        pss.append(p)
        own.append(o)
        time.sleep(interval)
    return pss, (own if None not in own else None)


def reload_once(program):
    with program.events_changed:
        start = len(program.events)
    # The reply may be lost with the document; the load event tells that the reload is done.
    program.connection.sendall(
        b'{"op":"eval","id":0,"js":"setTimeout(() => location.reload(), 0); return 0;"}\n')
    program.wait_event(lambda e: e.get("event") == "load", timeout=30, start=start)


def one_instance(path, display, reloads, samples, settle, checkpoints, bus_address, out):
    orvela_test.ORVELA_BIN = os.path.abspath(path)
    home = orvela_test.Home()
    extra = {"DBUS_SESSION_BUS_ADDRESS": bus_address} if bus_address else None
    try:
        program = orvela_test.Orvela(display, home, url="", extra_env=extra)
        try:
            program.window()
            program.wait_load()
            pid = program.process.pid
            trend = []
            early = late = None
            started = time.monotonic()
            for n in range(1, reloads + 1):
                reload_once(program)
                if n == EARLY:
                    early = readings(pid, samples, settle)
                    trend.append((n, statistics.median(early[0])))
                elif n in checkpoints:
                    trend.append((n, benchkit.tree_memory_mib(pid)[0]))
            took = time.monotonic() - started
            late = readings(pid, samples, settle)
            trend.append((reloads, statistics.median(late[0])))
            out("  trend (reloads: PSS MiB): " +
                ", ".join(f"{n}: {p:.1f}" for n, p in trend) + f"; {took:.0f} s of reloads")
            return early, late
        finally:
            program.close()
    finally:
        home.cleanup()


def measure(args, program, display, bus_address=None, out=print):
    """[(early, late)] per instance of the test build `program`; each a pair of lists (PSS
    readings, own readings)."""
    step = max(1, args.reloads // 10)
    checkpoints = set(range(step, args.reloads, step))
    out(f"offline page, {args.reloads} reloads, {args.instances} instances; memory of the tree "
        f"after {EARLY} and after {args.reloads} reloads, {args.samples} readings each, "
        "median [min-max, IQR]:")
    results = []
    for i in range(args.instances):
        early, late = one_instance(program, display, args.reloads, args.samples,
                                   args.reload_settle, checkpoints, bus_address, out)
        results.append((early, late))
        growth = statistics.median(late[0]) / statistics.median(early[0]) - 1
        out(f"  instance {i + 1}: PSS after {EARLY} {benchkit.fmt(early[0], 'MiB')}, "
            f"after {args.reloads} {benchkit.fmt(late[0], 'MiB')}: {growth * 100:+.1f} %")
        if early[1] and late[1]:
            own = statistics.median(late[1]) / statistics.median(early[1]) - 1
            out(f"              own pages {statistics.median(early[1]):.1f} -> "
                f"{statistics.median(late[1]):.1f} MiB: {own * 100:+.1f} %")
    return results


def growth(results, which=0):
    """Median over instances of the growth from the early to the late readings."""
    rates = []
    for early, late in results:
        if early[which] is None or late[which] is None:
            return None
        rates.append(statistics.median(late[which]) / statistics.median(early[which]) - 1)
    return statistics.median(rates)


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
    add_arguments(parser)
    args = parser.parse_args()
    if args.reloads <= EARLY:
        parser.error(f"--reloads must be more than {EARLY}")
    with benchkit.Display() as display, benchkit.SessionBus() as bus:
        results = measure(args, args.orvela, display, bus.address)
    g = growth(results)
    print(f"goal (PSS after {args.reloads} within {GOAL * 100:g} % of after {EARLY}): "
          f"{g * 100:+.1f} %: {'met' if abs(g) <= GOAL else 'NOT met'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
