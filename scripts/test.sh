#!/usr/bin/env bash
# Installs what is missing, then builds and tests each configuration: the shipped build (a smoke
# test of the release program, which has no test seams), the test build (unit, end-to-end,
# package and hardening tests), the fuzz build, and the Windows build (orvela.exe and its
# installers, tested under Wine). A compiler warning fails the build.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)

# Configures, builds and tests one preset; $2, when given, bounds the tests run at once.
build_and_test() {
  cmake --preset "$1" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
  cmake --build --preset "$1" -j "$jobs"
  ctest --preset "$1" -j "${2:-$jobs}"
}

build_and_test release
build_and_test test
build_and_test fuzz

# --- Windows: orvela.exe cross-built with MinGW-w64, its tests under Wine ----------------------
# build/windows; the tests make their own Xvfb and Wine prefix (tests/win32/wine_session.py).
# Each Windows test makes a Wine prefix of its own: more than four at once on a many-core machine
# make wineboot fail now and then.
build_and_test windows $((jobs < 4 ? jobs : 4))
