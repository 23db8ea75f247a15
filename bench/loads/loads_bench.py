#!/usr/bin/env python3
"""A platform that accepts the connection and never answers, then comes back: what the shipped
Orvela shows, beside Chromium's --app window under the same server.

For each program and run, on a private display of the window's size (no window manager: the
window covers the screen), judged from screenshots of the screen only:
  - from the program's start to the offline page on screen (for Chromium: to anything but an
    empty window, its own error page if it ever shows one);
  - then the server answers again, and from that moment to the platform's page on screen: once
    with the system's report that the network is back (a route added on the loopback device,
    which GLib's netlink monitor and Chromium's both see; needs CAP_NET_ADMIN, else left out),
    once without, when only the program's own retries bring it back.
Connections accepted while the server hung stay open and silent, as a dead link's would.

Usage: loads_bench.py --orvela RELEASE-BUILD [--chromium PATH] [--runs 3] [--cap 60]
"""

import argparse
import collections
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "startup"))
import benchkit  # noqa: E402
from load_server import PAGE_COLOUR, LoadServer  # noqa: E402  (tests/support, via benchkit)
from run import chromium_program, find_chromium  # noqa: E402

WIDTH, HEIGHT = 1280, 820
OFFLINE = (250, 247, 242)
ROUTE = "10.254.253.0/24"


def colours(display):
    raw = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"],
                         env=display.env(), capture_output=True, timeout=30).stdout
    return collections.Counter(zip(raw[0::3], raw[1::3], raw[2::3])), max(1, len(raw) // 3)


def shows(display, waiting=None):
    """"offline", "platform", "waiting" (as the screen was while the load waited, when given),
    or "other"."""
    counts, total = colours(display)
    if counts[OFFLINE] > total * 0.5:
        return "offline"
    if counts[PAGE_COLOUR] > total * 0.5:
        return "platform"
    if waiting is not None:
        moved = sum(abs(counts[c] - waiting[c]) for c in set(counts) | set(waiting))
        if moved < total * 0.02:
            return "waiting"
    return "other"


def wait_for(display, wanted, since, cap, waiting=None):
    """Seconds from since until the screen shows one of wanted; None after cap seconds."""
    while time.monotonic() - since < cap:
        if shows(display, waiting) in wanted:
            return time.monotonic() - since
        time.sleep(0.02)
    return None


def network_back():
    """The system's report that the network changed: a route on the loopback device, added and
    taken away again. False where this process may not change routes."""
    added = subprocess.run(["ip", "route", "add", ROUTE, "dev", "lo"], capture_output=True)
    return added.returncode == 0


def network_done():
    subprocess.run(["ip", "route", "del", ROUTE, "dev", "lo"], capture_output=True)


def one_run(display, program, signal, cap):
    server = LoadServer("hang")
    home = benchkit.Home()
    env = benchkit.base_environment()
    env.update(display.env())
    env.update(home.env())
    url = server.url + "/inicio"
    if program == "orvela":
        command, env["ORVELA_URL"] = [ORVELA], url
    else:
        command = [part.replace("{url}", url).replace("{home}", home.root)
                   for part in chromium_program(CHROMIUM, (WIDTH, HEIGHT)).command]
    process = subprocess.Popen(command, env=env, cwd=home.root, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    try:
        start = time.monotonic()
        if program == "orvela":
            to_offline = wait_for(display, ("offline",), start, cap)
        else:
            # Chromium: any change from its window as it waits (its error page, if it ever
            # shows one), once the window has settled.
            time.sleep(3)
            waiting, _ = colours(display)
            to_offline = wait_for(display, ("offline", "other"), start, cap, waiting)
        server.set_mode("ok")
        back = time.monotonic()
        signalled = signal and network_back()
        to_platform = wait_for(display, ("platform",), back, cap)
        if signalled:
            network_done()
        return to_offline, to_platform, signalled, len(server.requests("/inicio"))
    finally:
        benchkit.stop(process)
        server.close()
        home.cleanup()


def fmt(values, cap):
    got = [v for v in values if v is not None]
    missed = len(values) - len(got)
    if not got:
        return f"> {cap:.0f} s (never)"
    text = f"{statistics.median(got):.2f} s (min {min(got):.2f}, max {max(got):.2f})"
    if missed:
        text += f", {missed} of {len(values)} never within {cap:.0f} s"
    return text


def main():
    global ORVELA, CHROMIUM
    parser = argparse.ArgumentParser()
    parser.add_argument("--orvela", required=True)
    parser.add_argument("--chromium")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--cap", type=float, default=60.0)
    args = parser.parse_args()
    ORVELA = os.path.abspath(args.orvela)
    CHROMIUM = find_chromium(args.chromium)
    programs = ["orvela"] + (["chromium"] if CHROMIUM else [])
    if not CHROMIUM:
        print("chromium not found: measured without it (apt-get install chromium)")
    if not shutil.which("ip"):
        print("no ip(8): the network's return is not signalled")
    results = collections.defaultdict(lambda: collections.defaultdict(list))
    with benchkit.SessionBus(), benchkit.PrivateDisplay(wm=False, size=f"{WIDTH}x{HEIGHT}x24") \
            as display:
        for run in range(args.runs):
            for program in programs:
                for signal in (True, False):
                    to_offline, to_platform, signalled, asked = one_run(display, program, signal,
                                                                        args.cap)
                    key = "signal" if signalled else ("no signal" if not signal else "unsignalled")
                    results[program]["offline"].append(to_offline)
                    results[program][key].append(to_platform)
                    results[program]["requests " + key].append(asked)
                    print(f"run {run + 1} {program:8} {key:9}: offline page "
                          f"{'-' if to_offline is None else f'{to_offline:.2f} s'}, platform "
                          f"{'-' if to_platform is None else f'{to_platform:.2f} s'} after its "
                          f"return, {asked} requests", flush=True)
    print()
    print(f"Stalled platform (accepts, never answers), {args.runs} runs, screen judged every "
          "~50 ms; Orvela's limit is 15 s")
    for program in programs:
        r = results[program]
        label = "offline page" if program == "orvela" else "a change on screen (an error page)"
        print(f"  {program}: start to {label}: {fmt(r['offline'], args.cap)}")
        for key in ("signal", "no signal", "unsignalled"):
            if r[key]:
                print(f"  {program}: platform's return to its page on screen ({key}): "
                      f"{fmt(r[key], args.cap)}")


if __name__ == "__main__":
    main()
