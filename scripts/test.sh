#!/usr/bin/env bash
# Installs what is missing, then builds and tests each configuration: the shipped build (a smoke
# test of the release program, which has no test seams), the test build (unit, end-to-end,
# package and hardening tests), the fuzz build, and the Windows build (orvela.exe and its
# installers, tested under Wine). A compiler warning fails the build.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)

# Configures, builds and tests one preset.
build_and_test() {
  cmake --preset "$1" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
  cmake --build --preset "$1" -j "$jobs"
  ctest --preset "$1" -j "$jobs"
}

build_and_test release
build_and_test test
build_and_test fuzz

# --- Windows: orvela.exe cross-built with MinGW-w64, its tests under Wine ----------------------
# build/windows; the tests make their own Xvfb and Wine prefix (tests/win32/wine_session.py).
build_and_test windows
