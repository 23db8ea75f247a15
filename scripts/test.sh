#!/usr/bin/env bash
# Installs what is missing, builds the test build and the fuzz build, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)

cmake --preset test
cmake --build --preset test -j "$jobs"
ctest --preset test -j "$jobs"

cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs"
ctest --preset fuzz -j "$jobs"

# --- Windows: orvela.exe cross-built with MinGW-w64, its tests under Wine ----------------------
# build/windows; the tests make their own Xvfb and Wine prefix (cmake/wine-session.sh).
cmake --preset windows
cmake --build --preset windows -j "$jobs"
ctest --preset windows -j "$jobs"
