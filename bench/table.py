#!/usr/bin/env python3
"""Every whole-process figure in one run, side by side with the yardsticks and Chromium's app
window, on one private display and session bus: start-up (cold and warm), memory with the
page shown, the second launch (with and without a display) and memory across reloads of the
offline page. Machines here are noisy: only ratios measured in one run count.

Usage: table.py --orvela RELEASE --holder TEST-BUILD --minimal ... (the bench-table target
builds everything and passes the paths).
"""

import argparse
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
for part in ("support", "startup", "second-launch", "reload"):
    sys.path.insert(0, os.path.join(HERE, part))
import benchkit  # noqa: E402
import reload_bench  # noqa: E402
import run as startup  # noqa: E402
import second_launch_bench as second_launch  # noqa: E402

GOAL_VS_CHROMIUM = 0.85
GOAL_VS_SAME_WORK = 1.00
GOAL_PSS_VS_CHROMIUM = 0.40


def out(line=""):
    print(line, flush=True)


def met(ok):
    return "met" if ok else "NOT met"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    second_launch.add_programs(parser)  # --orvela (release), --holder (test build), ...
    parser.add_argument("--minimal", required=True)
    parser.add_argument("--lazy", required=True)
    parser.add_argument("--chromium", help="Chromium (default: chromium on PATH)")
    parser.add_argument("--page-scripts", required=True,
                        help="the program that writes Orvela's page scripts")
    startup.add_arguments(parser)
    second_launch.add_arguments(parser)
    reload_bench.add_arguments(parser)
    parser.add_argument("--loads-runs", type=int, default=3,
                        help="runs of the stalled platform (bench/loads)")
    parser.add_argument("--skip", action="append", default=[],
                        choices=("startup", "second-launch", "reload", "loads"),
                        help="leave a part out (its figures are then missing)")
    parser.add_argument("-v", "--verbose", action="store_true")
    args = parser.parse_args()
    chromium = startup.find_chromium(args.chromium)
    if not chromium:
        out("chromium not found: its figures are missing (Debian: apt-get install chromium)")
    scripts_home = benchkit.Home()
    programs = startup.programs_from(args.orvela, args.minimal, args.lazy, chromium,
                                     startup.page_script_files(args.page_scripts,
                                                               scripts_home.root))
    base_env = benchkit.base_environment()

    found = {}
    beacon = benchkit.Beacon()
    try:
        with benchkit.Display() as display, benchkit.SessionBus() as bus:
            if bus.address:
                base_env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
            if "startup" not in args.skip:
                programs = startup.same_viewport(programs, beacon, display, base_env,
                                                 args.timeout, out=out)
                profiles = ("cold", "warm") if args.profile == "both" else (args.profile,)
                for profile in profiles:
                    samples = startup.measure(programs, beacon, display, profile, args.runs,
                                              args.warmup, args.timeout, args.settle, base_env,
                                              args.verbose)
                    startup.report(profile, programs, samples, out=out)
                    found[profile] = samples
                out()
            if "second-launch" not in args.skip:
                measured, ok = second_launch.measure(args, display, bus.address, out=out)
                found["second"] = (measured, ok)
                out()
            if "reload" not in args.skip:
                found["reload"] = reload_bench.measure(
                    args, [("orvela", args.orvela), ("minimal", args.minimal)], display,
                    bus.address, out=out)
                out()
    except (RuntimeError, AssertionError) as e:
        print(f"benchmark failed: {e}", file=sys.stderr)
        return 1
    finally:
        beacon.close()
        scripts_home.cleanup()
    if "loads" not in args.skip:
        # On a display of its own, the window's size, without a window manager: its figures are
        # judged from the whole screen.
        command = [sys.executable, os.path.join(HERE, "loads", "loads_bench.py"),
                   "--orvela", args.orvela, "--runs", str(args.loads_runs)]
        if chromium:
            command += ["--chromium", chromium]
        done = subprocess.run(command, capture_output=True, text=True)
        lines = done.stdout.splitlines()
        found["loads"] = [l for l in lines[lines.index("") + 1:]] if "" in lines else lines
        out("\n".join(lines))
        out()
        if done.returncode != 0:
            print(f"stalled-platform benchmark failed: {done.stderr[-2000:]}", file=sys.stderr)
            return 1

    summary(found, args, chromium is not None)
    return 0


def median_of(samples, name, index):
    return statistics.median(s[index] for s in samples[name])


def summary(found, args, have_chromium):
    out("summary (medians of one run):")
    for profile in ("cold", "warm"):
        samples = found.get(profile)
        if not samples:
            continue
        t = {name: median_of(samples, name, 0) for name in samples}
        line = f"  {profile} start, exec to load report: orvela {t['orvela']:.1f} ms"
        vs_same = t["orvela"] / t["same-work"]
        line += (f"; {vs_same:.3f}x the minimal program doing the same work "
                 f"({t['same-work']:.1f} ms, goal <= {GOAL_VS_SAME_WORK}: "
                 f"{met(vs_same <= GOAL_VS_SAME_WORK)})")
        line += f"; {t['orvela'] / t['minimal']:.3f}x minimal ({t['minimal']:.1f} ms)"
        line += f"; {t['orvela'] / t['lazy']:.3f}x lazy ({t['lazy']:.1f} ms)"
        if "unconfined" in t:
            line += (f"; the web process sandbox costs {t['orvela'] - t['unconfined']:+.1f} ms "
                     f"({t['orvela'] / t['unconfined']:.3f}x unconfined)")
        if have_chromium:
            vs = t["orvela"] / t["chromium"]
            line += (f"; {vs:.3f}x chromium ({t['chromium']:.1f} ms, goal <= {GOAL_VS_CHROMIUM}:"
                     f" {met(vs <= GOAL_VS_CHROMIUM)})")
        out(line)
    for profile in ("cold", "warm"):
        samples = found.get(profile)
        if not samples or not have_chromium:
            continue
        for index, what in ((2, "PSS"), (3, "own pages")):
            if any(s[index] is None for s in samples["orvela"] + samples["chromium"]):
                continue
            o = median_of(samples, "orvela", index)
            c = median_of(samples, "chromium", index)
            m = median_of(samples, "minimal", index)
            w = median_of(samples, "same-work", index)
            # The goal is on PSS; the own pages (each page the tree maps, counted once) inform.
            goal = (f", goal <= {GOAL_PSS_VS_CHROMIUM}: {met(o / c <= GOAL_PSS_VS_CHROMIUM)}"
                    if index == 2 else "")
            line = (f"  {profile} start, {what} of the tree with the page shown: orvela "
                    f"{o:.1f} MiB; {o / c:.3f}x chromium ({c:.1f} MiB{goal}); {o / w:.3f}x same "
                    f"work ({w:.1f} MiB); {o / m:.3f}x minimal ({m:.1f} MiB)")
            if "unconfined" in samples:
                line += f"; the sandbox {o - median_of(samples, 'unconfined', index):+.1f} MiB"
            out(line)
    if "second" in found:
        measured, ok = found["second"]
        for name, median, ratio, good in second_launch.verdict(measured):
            failed = " (some runs did not exit 0)" if name in measured["failed"] else ""
            out(f"  second launch, {name}: {median:.2f} ms, {ratio:.2f}x "
                f"{second_launch.YARDSTICK[name]} (goal <= "
                f"{second_launch.GOAL_MS:g} ms and <= {second_launch.GOAL_RATIO}x: "
                f"{met(good)}){failed}")
        if not ok:
            out("  second launch: some hand-offs failed or went missing (see above)")
    if "reload" in found:
        for name, results in found["reload"].items():
            for index, what in ((0, "PSS"), (1, "own pages")):
                g = reload_bench.growth(results, index)
                if g is None:
                    continue
                floor = reload_bench.growth(results, index, min)
                # The goal is Orvela's; the yardstick's figure is there to compare.
                goal = (f" (goal within {reload_bench.GOAL * 100:g} %: "
                        f"{met(abs(g) <= reload_bench.GOAL)})" if name == "orvela" else "")
                out(f"  {name}, {what} after {args.reloads} reloads vs after "
                    f"{reload_bench.EARLY}: {g * 100:+.1f} %{goal}; floor {floor * 100:+.1f} %")
            by_process = reload_bench.private_growth(results)
            out(f"  {name}, private pages by process: " + "; ".join(
                f"{p} {g * 100:+.1f} %" for p, g in sorted(by_process.items())))
    for line in found.get("loads", []):
        out("  " + line.strip())


if __name__ == "__main__":
    sys.exit(main())
