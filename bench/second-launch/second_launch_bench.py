#!/usr/bin/env python3
"""Whole-process timing of a second launch, under Xvfb + openbox.

1. Median wall time from spawn to exit 0 of a second launch (it hands off to the running
   instance), beside a program that only initialises GTK, alternating in one run.
   Goal: under 40 ms and at most 1.3 times the GTK-only program. Beside them, the same hand-off
   from a program that has only GTK and the guard in it (no web engine libraries).
2. 200 second launches back to back: every one exits 0, the holder stays alive with one window,
   and its handler ran once per launch.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def parse_args():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--orvela", required=True)
    p.add_argument("--gtk-only", required=True)
    p.add_argument("--timer", required=True)
    p.add_argument("--guard-only", required=True)
    p.add_argument("--rounds", type=int, default=60)
    p.add_argument("--warmup", type=int, default=10)
    p.add_argument("--burst", type=int, default=200)
    return p.parse_args()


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


def summary(times):
    times = sorted(times)
    p90 = times[min(len(times) - 1, int(len(times) * 0.9))]
    return (f"median {statistics.median(times):6.2f} ms  p90 {p90:6.2f} ms  "
            f"min {times[0]:6.2f} ms  max {times[-1]:6.2f} ms")


def main():
    args = parse_args()
    os.environ["ORVELA_BIN"] = args.orvela
    sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
    import orvela_test  # noqa: E402  (reads ORVELA_BIN on import)

    with orvela_test.Display(wm=True) as display:
        home = orvela_test.Home()
        try:
            log = os.path.join(home.root, "handoff.jsonl")
            holder = orvela_test.Orvela(display, home, url="",
                                        extra_env={"ORVELA_TEST_HANDOFF_LOG": log})
            try:
                xid = holder.window()
                holder.wait_load()
                # The same environment the harness gives the program, minus the control channel.
                env = display.env()
                env.update(home.env())
                env.update({"ORVELA_URL": "", "NO_AT_BRIDGE": "1", "LIBGL_ALWAYS_SOFTWARE": "1",
                            "WEBKIT_DISABLE_DMABUF_RENDERER": "1", "GDK_BACKEND": "x11"})
                env.pop("ORVELA_TEST_CONTROL", None)
                env.pop("ORVELA_TEST_HANDOFF_LOG", None)
                second = [args.orvela, "--bench"]
                gtk_only = [args.gtk_only]

                guard_only = [args.guard_only]

                timed(args.timer, args.warmup, env, second, gtk_only, guard_only)
                launches, baseline, guarded = timed(args.timer, args.rounds, env, second,
                                                    gtk_only, guard_only)
                failures = [s for _, s in launches + baseline + guarded if s != 0]
                launch_ms = [t for t, _ in launches]
                base_ms = [t for t, _ in baseline]
                guard_ms = [t for t, _ in guarded]
                ratio = statistics.median(launch_ms) / statistics.median(base_ms)
                guard_ratio = statistics.median(guard_ms) / statistics.median(base_ms)
                print(f"second launch     ({len(launch_ms)} runs): {summary(launch_ms)}")
                print(f"GTK init only     ({len(base_ms)} runs): {summary(base_ms)}")
                print(f"GTK + guard only  ({len(guard_ms)} runs): {summary(guard_ms)}")
                print(f"ratio of medians: second launch {ratio:.2f}, GTK + guard {guard_ratio:.2f}"
                      "  (goal: median < 40 ms, ratio <= 1.3)")
                if failures:
                    print(f"FAILED: {len(failures)} runs did not exit 0: {failures[:10]}")

                with open(log, encoding="utf-8") as f:
                    before = sum(1 for _ in f)
                (burst,) = timed(args.timer, args.burst, env, second)
                burst_codes = [s for _, s in burst]
                with open(log, encoding="utf-8") as f:
                    after = [json.loads(line) for line in f]
                alive = holder.process.poll() is None
                windows = display.client_windows()
                ok = (burst_codes == [0] * args.burst and alive and windows == [xid] and
                      len(after) - before == args.burst)
                print(f"{args.burst} back to back:  {summary([t for t, _ in burst])}")
                print(f"  exit 0: {burst_codes.count(0)}/{args.burst}, holder alive: {alive}, "
                      f"windows: {len(windows)}, hand-offs received: {len(after) - before}")
                met = statistics.median(launch_ms) < 40 and ratio <= 1.3
                print("goal met" if met else "goal NOT met")
                return 0 if ok and not failures else 1
            finally:
                holder.close()
        finally:
            home.cleanup()


if __name__ == "__main__":
    sys.exit(main())
