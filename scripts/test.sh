#!/usr/bin/env bash
# Sets up the machine, builds everything (programs, tests, manual pages) and runs all tests.
# Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${BUILD_DIR:-build}
source scripts/ccache.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j2
