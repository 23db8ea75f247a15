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
