#!/usr/bin/env python3
"""Start-up benchmark: time from exec to the page's load report, and the memory of the whole
process tree with the page shown, for Orvela beside its yardsticks and its peer.

- orvela:   the shipped program (release build, no test seams), start URL from ORVELA_URL.
- unconfined: the same program with no bubblewrap on its PATH, so its web processes run
            without the sandbox: the sandbox's start-up cost is the difference.
- same-work: the minimal program below doing the work Orvela does before its first page (its
            profile folders with cookies in SQLite, the local scheme, the same user scripts and
            message channel, the same renderer choice, the web process sandbox where it can
            run): what is left is Orvela's own overhead.
- minimal:  the least WebKitGTK program that shows a page, linked the ordinary way, with the
            engine's defaults (the default context, the default renderer).
- lazy:     the same program, its WebKit part loaded the way Orvela loads its engine (GTK
            initialised first, then a module opened with RTLD_LAZY | RTLD_DEEPBIND): what is
            left between it and Orvela is Orvela's own.
- chromium: Chromium's --app=URL window, when Debian's chromium is installed: the program a
            user would pin instead. Its --window-size is the outer size: a first run measures
            its viewport, and the window is then sized so that the page gets 1280 x 820 CSS
            pixels, as in Orvela.

A loopback HTTP server serves a page whose inline script requests /loaded as soon as it runs;
the time of that request, measured from just before the program is started, is one sample.
The programs run interleaved (A B C D A B C D ...) after warm-up rounds, each in a fresh
private home ("cold": empty profile) or in one home per program kept across its runs ("warm").
At the load report the tree is frozen for a moment to read its CPU time (user + system of the
program and its helpers, which a busy machine disturbs less than wall time); after a settling
time with the page shown, the memory of the whole tree is read: its PSS, and its own pages
(every page it maps counted once, which other programs sharing its libraries do not move).

All get the same environment: one Xvfb with openbox (unless DISPLAY is set), one session bus,
software rendering.

Usage: run.py --orvela PATH --minimal PATH --lazy PATH [--chromium PATH] [--runs 21] ...
The bench-startup build target builds them (Orvela without test seams) and runs this.
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import benchkit  # noqa: E402
from benchkit import Home  # noqa: E402


class Program:
    def __init__(self, name, command, env_for_url=lambda url: {}):
        self.name = name
        self.command = command  # "{url}" and "{home}" stand for the page and the private home
        self.env_for_url = env_for_url

    def argv(self, url, home):
        return [part.replace("{url}", url).replace("{home}", home) for part in self.command]


def chromium_program(path, size=(1280, 820)):
    # Flags that keep a closed network from adding noise: no background requests, no
    # component updates, no sync, no QUIC probing, no first-run dialog.
    command = [path, "--app={url}", "--user-data-dir={home}/chromium", "--no-first-run",
               "--no-default-browser-check", "--disable-background-networking",
               "--disable-component-update", "--disable-sync", "--disable-quic",
               f"--window-size={size[0]},{size[1]}"]
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        # Chromium refuses to start as root with its sandbox; users are not root.
        command.append("--no-sandbox")
    return Program("chromium", command)


def page_script_files(generator, folder):
    """Orvela's two page scripts, written by the generator into the folder."""
    page, relay = os.path.join(folder, "page.js"), os.path.join(folder, "relay.js")
    subprocess.run([generator, page, relay], check=True)
    return page, relay


def programs_from(orvela, minimal, lazy, chromium, scripts=None):
    programs = [
        Program("orvela", [os.path.abspath(orvela)], lambda url: {"ORVELA_URL": url}),
        # The same program where bubblewrap is not found: its pages' processes unconfined, so
        # that the sandbox's own cost shows beside it.
        Program("unconfined", [os.path.abspath(orvela)],
                lambda url: {"ORVELA_URL": url, "PATH": "/nonexistent"}),
    ]
    if scripts:
        programs.append(Program("same-work", [os.path.abspath(minimal), "{url}", "--same-work",
                                              *scripts]))
    programs += [
        Program("minimal", [os.path.abspath(minimal), "{url}"]),
        Program("lazy", [os.path.abspath(lazy), "{url}"]),
    ]
    if chromium:
        programs.append(chromium_program(chromium))
    return programs


def find_chromium(given=None):
    if given:
        return given if os.access(given, os.X_OK) else None
    return shutil.which("chromium")


def viewport_of(program, beacon, display, base_env, timeout):
    """The page's viewport in one run of the program, in CSS pixels."""
    home = Home()
    token = f"viewport-{program.name}-{time.monotonic_ns()}"
    env = dict(base_env)
    env["DISPLAY"] = display.name
    env.update(home.env())
    env.update(program.env_for_url(beacon.url(token)))
    process = subprocess.Popen(program.argv(beacon.url(token), home.root), env=env,
                               cwd=home.root, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    try:
        return beacon.viewport(token, timeout)
    finally:
        benchkit.stop(process)
        home.cleanup()


def same_viewport(programs, beacon, display, base_env, timeout, out=print):
    """Sizes Chromium's window so that its page gets the viewport Orvela's gets; says both."""
    sizes = {p.name: viewport_of(p, beacon, display, base_env, timeout) for p in programs
             if p.name in ("orvela", "chromium")}
    if "chromium" not in sizes:
        return programs
    (ow, oh), (cw, ch) = sizes["orvela"], sizes["chromium"]
    outer = (1280 + ow - cw, 820 + oh - ch)
    fitted = chromium_program(programs[[p.name for p in programs].index("chromium")].command[0],
                              outer)
    out(f"viewports: orvela {ow}x{oh}; chromium {cw}x{ch} at --window-size=1280,820, so "
        f"--window-size={outer[0]},{outer[1]}: {viewport_of(fitted, beacon, display, base_env, timeout)}")
    return [fitted if p.name == "chromium" else p for p in programs]


def run_once(program, beacon, display, home, token, timeout, settle, base_env):
    url = beacon.url(token)
    env = dict(base_env)
    env["DISPLAY"] = display.name
    env.update(home.env())
    env.update(program.env_for_url(url))
    log_path = os.path.join(home.root, f"{program.name}-{token}.log")
    with open(log_path, "wb") as log:
        start = time.perf_counter()
        process = subprocess.Popen(program.argv(url, home.root), env=env, cwd=home.root,
                                   stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                   start_new_session=True)
        arrived = beacon.wait(token, timeout)
        cpu = pss = own = None
        if arrived is not None:
            # Frozen for the reading, so that the CPU figure is what the load took.
            benchkit.signal_tree(process.pid, signal.SIGSTOP)
            cpu = benchkit.tree_cpu_ms(benchkit.tree(process.pid))
            benchkit.signal_tree(process.pid, signal.SIGCONT)
            time.sleep(settle)
            pss, own, _ = benchkit.tree_memory_mib(process.pid)
        benchkit.stop(process)
    if arrived is None:
        with open(log_path, "rb") as f:
            tail = f.read()[-2000:].decode(errors="replace")
        raise RuntimeError(f"{program.name} did not load the page within {timeout}s "
                           f"(exit {process.returncode}):\n{tail}")
    os.unlink(log_path)
    return (arrived - start) * 1000.0, cpu, pss, own


def measure(programs, beacon, display, profile, runs, warmup, timeout, settle, base_env,
            verbose):
    """Interleaved rounds; {program name: [(wall ms, cpu ms, PSS MiB, own MiB), ...]} of measured runs."""
    homes = {p.name: Home() for p in programs} if profile == "warm" else None
    samples = {p.name: [] for p in programs}
    try:
        for round_number in range(warmup + runs):
            for program in programs:
                home = homes[program.name] if homes else Home()
                token = f"{profile}-{program.name}-{round_number}"
                try:
                    sample = run_once(program, beacon, display, home, token, timeout, settle,
                                      base_env)
                finally:
                    if not homes:
                        home.cleanup()
                measured = round_number >= warmup
                if measured:
                    samples[program.name].append(sample)
                if verbose:
                    kind = "run" if measured else "warm-up"
                    own = f"{sample[3]:6.1f}" if sample[3] is not None else "-"
                    print(f"  {profile:4} {program.name:8} {kind:7} {sample[0]:8.1f} ms "
                          f"(cpu {sample[1]:6.0f} ms, PSS {sample[2]:6.1f} MiB, own {own} MiB)",
                          flush=True)
    finally:
        if homes:
            for home in homes.values():
                home.cleanup()
    return samples


def ratios(samples, a, b, index):
    """Ratio of medians and median of per-round ratios (rounds are seconds apart, so the
    latter is less swayed by a machine whose load changes)."""
    xs = [s[index] for s in samples[a]]
    ys = [s[index] for s in samples[b]]
    return (statistics.median(xs) / statistics.median(ys),
            statistics.median(x / y for x, y in zip(xs, ys)))


def report(profile, programs, samples, out=print):
    what = "fresh home each run" if profile == "cold" else "one home per program, reused"
    runs = len(samples[programs[0].name])
    has_own = all(x[3] is not None for p in programs for x in samples[p.name])
    out(f"{profile} profile ({what}), {runs} runs each; median [min-max, IQR]:")
    columns = [("exec to load report", 0, "ms"), ("cpu until then", 1, "ms"),
               ("PSS of the tree", 2, "MiB")]
    if has_own:
        columns.append(("own pages of the tree", 3, "MiB"))
    out("  " + f"{'program':8}" + "".join(f" {title:>38}" for title, _, _ in columns))
    for p in programs:
        s = samples[p.name]
        out("  " + f"{p.name:8}" + "".join(
            f" {benchkit.fmt([x[i] for x in s], unit):>38}" for _, i, unit in columns))
    for p in programs[1:]:
        wall, wall_paired = ratios(samples, "orvela", p.name, 0)
        cpu, _ = ratios(samples, "orvela", p.name, 1)
        pss, pss_paired = ratios(samples, "orvela", p.name, 2)
        line = (f"  orvela/{p.name:8} time {wall:.3f} (per round {wall_paired:.3f}), "
                f"cpu {cpu:.3f}, PSS {pss:.3f} (per round {pss_paired:.3f})")
        if has_own:
            line += f", own {ratios(samples, 'orvela', p.name, 3)[0]:.3f}"
        out(line)


def add_arguments(parser):
    parser.add_argument("--runs", type=int, default=21, help="measured runs per program")
    parser.add_argument("--warmup", type=int, default=2, help="warm-up rounds, not counted")
    parser.add_argument("--profile", choices=("cold", "warm", "both"), default="both")
    parser.add_argument("--timeout", type=float, default=30.0, help="seconds to wait for a load")
    parser.add_argument("--settle", type=float, default=2.0,
                        help="seconds with the page shown before the PSS is read")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--orvela", required=True, help="the orvela program (release build)")
    parser.add_argument("--minimal", required=True, help="the minimal WebKitGTK program")
    parser.add_argument("--lazy", required=True, help="the same, its WebKit part loaded lazily")
    parser.add_argument("--chromium", help="Chromium (default: chromium on PATH)")
    parser.add_argument("--page-scripts", help="the program that writes Orvela's page scripts "
                        "(for the same-work yardstick)")
    add_arguments(parser)
    parser.add_argument("--no-wm", action="store_true", help="no openbox on a private Xvfb")
    parser.add_argument("--no-bus", action="store_true",
                        help="start no session bus when none is set (each run autolaunches one)")
    parser.add_argument("-v", "--verbose", action="store_true", help="print every sample")
    args = parser.parse_args()
    if args.runs < 1 or args.warmup < 0:
        parser.error("--runs must be at least 1 and --warmup not negative")
    for path in (args.orvela, args.minimal, args.lazy):
        if not os.access(path, os.X_OK):
            parser.error(f"{path} is not an executable program")
    chromium = find_chromium(args.chromium)
    if not chromium:
        print("chromium not found: measured without it (apt-get install chromium)")
    scripts_home = Home()
    scripts = (page_script_files(args.page_scripts, scripts_home.root) if args.page_scripts
               else None)
    programs = programs_from(args.orvela, args.minimal, args.lazy, chromium, scripts)
    profiles = ("cold", "warm") if args.profile == "both" else (args.profile,)
    base_env = benchkit.base_environment()

    print(f"start-up: exec to the page's load report; {args.runs} runs each after "
          f"{args.warmup} warm-up rounds, interleaved", flush=True)
    beacon = benchkit.Beacon()
    try:
        with benchkit.Display(window_manager=not args.no_wm) as display, \
                benchkit.SessionBus(wanted=not args.no_bus) as bus:
            if bus.address:
                base_env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
            programs = same_viewport(programs, beacon, display, base_env, args.timeout)
            for profile in profiles:
                samples = measure(programs, beacon, display, profile, args.runs, args.warmup,
                                  args.timeout, args.settle, base_env, args.verbose)
                report(profile, programs, samples, out=lambda s: print(s, flush=True))
    except RuntimeError as e:
        print(f"start-up benchmark failed: {e}", file=sys.stderr)
        return 1
    finally:
        beacon.close()
        scripts_home.cleanup()
    return 0


if __name__ == "__main__":
    sys.exit(main())
