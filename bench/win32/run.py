#!/usr/bin/env python3
"""Windows figures of orvela.exe under Wine: the executable's size stripped (goal: under 2.5 MB,
that is 2,500,000 bytes; 2.5 MiB is printed beside it),
and the time from process start to the WebView2 controller's completion against the stand-in
engine, beside the tiny test host of tests/win32/webview2 (our WebView2 helpers and nothing
else: the floor for any host on them).

The stand-in renders nothing, so the time is the host's own path to its controller (process
start, the C runtime, the host's set-up, the guard, the window, the loader, the environment and
controller round trips through the message loop) on Wine, not what a real runtime takes. The
stand-in's page model (Node.js) runs the scripts the host gives each document; "orvela@page" is
timed to the first page's answer that the page script has set up the bridge.

Usage: run.py --bench EXE --standin DLL --strip STRIP --orvela EXE [--orvela-test EXE]
              --host EXE [--rounds 15]
The bench-win32 target of the windows preset builds everything (orvela.exe as shipped, without
test seams) and runs this.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "win32"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "support"))
from page_model import PageModel  # noqa: E402
from wine_session import WineSession, win_path  # noqa: E402

CLIENT_STATE = r"HKCU\Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
VERSION = "120.0.2210.91"
GOAL_BYTES = 2_500_000


def stripped_size(strip, exe):
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "stripped.exe")
        subprocess.run([strip, "-o", out, exe], check=True)
        return os.path.getsize(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", required=True)
    parser.add_argument("--standin", required=True)
    parser.add_argument("--strip", required=True)
    parser.add_argument("--orvela", required=True, help="orvela.exe as shipped")
    parser.add_argument("--orvela-test", help="orvela.exe of the test build, for comparison")
    parser.add_argument("--host", required=True, help="tests/win32/webview2 test_host.exe")
    parser.add_argument("--rounds", type=int, default=15)
    args = parser.parse_args()

    print("Size, stripped (the shipped build is linked stripped; the test build keeps its symbols):")
    for name, exe in (("orvela.exe (shipped)", args.orvela),
                      ("orvela.exe (test build)", args.orvela_test)):
        if not exe:
            continue
        size = stripped_size(args.strip, exe)
        verdict = "within" if size < GOAL_BYTES else "OVER"
        print(f"  {name:<26} {size:>9,} bytes  {size / 1e6:5.2f} MB  {size / 1048576:5.2f} MiB  "
              f"({verdict} the 2.5 MB goal; on disk {os.path.getsize(exe):,} bytes)")

    with WineSession() as session, PageModel() as page:
        install = os.path.join(session.root, "runtime", VERSION)
        os.makedirs(os.path.join(install, "EBWebView", "x64"))
        shutil.copy(args.standin, os.path.join(install, "EBWebView", "x64",
                                               "EmbeddedBrowserWebView.dll"))
        session.reg("add", CLIENT_STATE, "/v", "EBWebView", "/d", win_path(install), "/f")
        scratch = os.path.join(session.root, "bench")
        os.makedirs(scratch)
        programs = [f'orvela="{win_path(args.orvela)}"',
                    f'test-host="{win_path(args.host)}" run {win_path(scratch)}\\host-data',
                    f'orvela@page="{win_path(args.orvela)}"']
        result = session.run([args.bench, str(args.rounds), win_path(scratch)] + programs,
                             extra_env=page.env(), timeout=60 + 60 * args.rounds)
        print(f"\nProcess start to the controller's completion (@page: to the page script's "
              f"bridge in the first page), stand-in engine, Wine "
              f"({args.rounds} rounds after one warm-up):")
        sys.stdout.write("  " + result.stdout.replace("\n", "\n  ").rstrip() + "\n")
        if result.returncode != 0:
            sys.stderr.write(result.stderr)
            return result.returncode
    return 0


if __name__ == "__main__":
    sys.exit(main())
