#!/usr/bin/env python3
"""Whole-process timing of a second launch of the shipped program, under Xvfb + openbox.

A running instance (the test build, whose hand-off log shows that every launch arrived) holds
the guard. Then, alternating in one run, spawn to exit of:
  orvela            the shipped program's second launch (it hands off and ends),
  orvela, no DISPLAY the same with DISPLAY unset: a hand-off needs no display,
  GTK init only     a program that only initialises GTK: the yardstick,
  GTK init only, no DISPLAY  the same without a display (GTK then gives up, status 1): the
                    yardstick for the launch without one, in the same setting,
  guard + GTK       only GTK's initialisation and the guard,
  guard alone       only the guard: process start, a lock attempt, a socket exchange.
Goal: median <= 5 ms and <= 0.3x the GTK-only program in the same display setting, with and
without a display.
Then 200 second launches back to back: every one exits 0, the holder stays alive with one
window, and its handler ran once per launch.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import benchkit  # noqa: E402
import orvela_test  # noqa: E402

GOAL_MS = 5.0
GOAL_RATIO = 0.3
# Each of Orvela's launches against the yardstick run with the same display setting.
YARDSTICK = {"orvela": "GTK init only", "orvela, no DISPLAY": "GTK init only, no DISPLAY"}


def timed(timer, rounds, env, *commands):
    """Runs the commands alternately `rounds` times; per command a list of (ms, status)."""
    argv = [timer, str(rounds)]
    for i, c in enumerate(commands):
        if i:
            argv.append("--")
        argv.extend(c)
    out = subprocess.run(argv, env=env, capture_output=True, text=True, check=True,
                         timeout=600).stdout
    results = [[] for _ in commands]
    for line in out.splitlines():
        index, micros, status = (int(x) for x in line.split())
        results[index].append((micros / 1000.0, status))
    return results


def count_lines(path):
    try:
        with open(path, encoding="utf-8") as f:
            return sum(1 for _ in f)
    except FileNotFoundError:
        return 0


def measure(args, display, bus_address=None, out=print):
    """Runs the comparison and the burst; returns {name: [ms, ...]} and whether all went well."""
    orvela_test.ORVELA_BIN = os.path.abspath(args.holder)
    home = orvela_test.Home()
    try:
        log = os.path.join(home.root, "handoff.jsonl")
        extra = {"ORVELA_TEST_HANDOFF_LOG": log}
        if bus_address:
            extra["DBUS_SESSION_BUS_ADDRESS"] = bus_address
        holder = orvela_test.Orvela(display, home, url="", extra_env=extra)
        try:
            xid = holder.window()
            holder.wait_load()
            # The environment the harness gives the program, without the test seams.
            env = display.env()
            env.update(home.env())
            env.update(benchkit.SOFTWARE_ENV)
            env["ORVELA_URL"] = ""
            if bus_address:
                env["DBUS_SESSION_BUS_ADDRESS"] = bus_address
            for k in [k for k in env if k.startswith("ORVELA_TEST")]:
                del env[k]
            # (name, command, whether it hands off, its expected exit status)
            named = [
                ("orvela", [args.orvela, "--bench"], True, 0),
                ("orvela, no DISPLAY", ["-u", "DISPLAY", args.orvela, "--bench"], True, 0),
                ("GTK init only", [args.gtk_only], False, 0),
                ("GTK init only, no DISPLAY", ["-u", "DISPLAY", args.gtk_only], False, 1),
                ("guard + GTK", [args.guard_gtk], True, 0),
                ("guard alone", [args.guard_floor], True, 0),
            ]
            commands = [c for _, c, _, _ in named]
            timed(args.timer, args.launch_warmup, env, *commands)
            before = count_lines(log)
            results = timed(args.timer, args.rounds, env, *commands)
            handed = count_lines(log) - before
            expected = args.rounds * sum(1 for _, _, hands, _ in named if hands)
            times = {}
            failures = []
            for (name, _, _, status), runs in zip(named, results):
                times[name] = [t for t, _ in runs]
                failures += [(name, s) for _, s in runs if s != status]
            failed_names = {name for name, _ in failures}
            base = statistics.median(times["GTK init only"])
            out(f"second launch, spawn to exit, {args.rounds} runs each after {args.launch_warmup} "
                "warm-up rounds, alternating; median [min-max, IQR]:")
            for name, _, _, _ in named:
                ratio = statistics.median(times[name]) / base
                out(f"  {name:26} {benchkit.fmt(times[name], 'ms')}   {ratio:.2f}x GTK init only")
            out(f"  hand-offs received: {handed}/{expected}")
            ok = not failures and handed == expected
            if failures:
                out(f"  FAILED: {len(failures)} runs did not exit 0: {failures[:10]}")

            before = count_lines(log)
            (burst,) = timed(args.timer, args.burst, env, [args.orvela])
            codes = [s for _, s in burst]
            received = count_lines(log) - before
            with open(log, encoding="utf-8") as f:
                [json.loads(line) for line in f]  # every line whole
            alive = holder.process.poll() is None
            windows = display.client_windows()
            burst_ok = (codes == [0] * args.burst and alive and windows == [xid] and
                        received == args.burst)
            out(f"{args.burst} back to back: {benchkit.fmt([t for t, _ in burst], 'ms')}")
            out(f"  exit 0: {codes.count(0)}/{args.burst}, holder alive: {alive}, "
                f"windows: {len(windows)}, hand-offs received: {received}")
            return {"times": times, "failed": failed_names}, ok and burst_ok
        finally:
            holder.close()
    finally:
        home.cleanup()


def verdict(measured):
    """(name, median ms, ratio to its yardstick, met) for the program's two launches; a
    launch that did not always exit 0 meets nothing."""
    times = measured["times"]
    results = []
    for name in ("orvela", "orvela, no DISPLAY"):
        base = statistics.median(times[YARDSTICK[name]])
        median = statistics.median(times[name])
        met = (median <= GOAL_MS and median / base <= GOAL_RATIO and
               name not in measured["failed"])
        results.append((name, median, median / base, met))
    return results


def add_arguments(parser):
    parser.add_argument("--rounds", type=int, default=60, help="measured rounds")
    parser.add_argument("--launch-warmup", type=int, default=10, help="rounds not counted")
    parser.add_argument("--burst", type=int, default=200)


def add_programs(parser):
    parser.add_argument("--orvela", required=True, help="the shipped program (release build)")
    parser.add_argument("--holder", required=True,
                        help="the test build, run as the first instance")
    parser.add_argument("--gtk-only", required=True)
    parser.add_argument("--timer", required=True)
    parser.add_argument("--guard-gtk", required=True)
    parser.add_argument("--guard-floor", required=True)


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    add_programs(p)
    add_arguments(p)
    args = p.parse_args()
    with benchkit.Display() as display:
        measured, ok = measure(args, display)
    for name, median, ratio, met in verdict(measured):
        print(f"goal for {name} (<= {GOAL_MS:g} ms and <= {GOAL_RATIO}x): "
              f"{median:.2f} ms, {ratio:.2f}x: {'met' if met else 'NOT met'}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
