#!/usr/bin/env bash
# Sets up the machine and builds the programs (not the tests) into ./build (or $BUILD_DIR).
# Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${BUILD_DIR:-build}
source scripts/ccache.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
cmake --build "$build" --target ${VIDRUNE_TARGETS:-vidrune vidrune-sandbox}
