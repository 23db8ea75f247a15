#!/usr/bin/env python3
"""Reads each binary with readelf and checks the hardening a shipped binary must carry:
position-independent code, relocations bound at load (BIND_NOW) and then read-only (GNU_RELRO),
the stack protector and fortified libc calls. Prints one line per binary and check."""

import os
import subprocess
import sys


def readelf(*args):
    result = subprocess.run(["readelf", "-W", *args], capture_output=True, text=True, check=True)
    return result.stdout


def checks(path):
    header = readelf("-h", path)
    dynamic = readelf("-d", path)
    segments = readelf("-l", path)
    imports = {line.split()[7].split("@")[0] for line in readelf("--dyn-syms", path).splitlines()
               if len(line.split()) >= 8 and line.split()[6] == "UND"}
    executable = "Position-Independent Executable" in header or "EXEC (" in header
    yield "position-independent", ("DYN (" in header and
                                   (not executable or " PIE" in dynamic) and
                                   "TEXTREL" not in dynamic)
    yield "BIND_NOW", "BIND_NOW" in dynamic or any(
        "FLAGS_1" in line and " NOW" in line for line in dynamic.splitlines())
    yield "RELRO segment (with BIND_NOW: full RELRO)", "GNU_RELRO" in segments
    yield "stack protector", "__stack_chk_fail" in imports
    fortified = sorted(name for name in imports
                       if name.startswith("__") and name.endswith("_chk") and
                       name != "__stack_chk_fail")
    yield f"FORTIFY ({', '.join(fortified) or 'none'})", bool(fortified)


def main(paths):
    failed = 0
    passed = 0
    for path in paths:
        if not os.path.isfile(path):
            print(f"FAIL {path}: missing")
            failed += 1
            continue
        for name, ok in checks(path):
            print(f"{'ok  ' if ok else 'FAIL'} {path}: {name}")
            passed += ok
            failed += not ok
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
