#!/usr/bin/env bash
# The tests of what runs on several threads (the MCP server's calls side by side, cancellation,
# the follow loop, the update check beside a request), built with clang-14 under ThreadSanitizer.
# Any report fails the run. Usage: scripts/tsan.sh [BUILD_DIR]   (default: build-tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-tsan}
source scripts/ccache.sh
CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
  -DVIDRUNE_WERROR=ON -DVIDRUNE_STATIC_LIBSTDCXX=OFF -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build "$build" --target vidrune vidrune-sandbox test_mcp test_task test_cmd test_e2e
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 suppressions=$PWD/tests/tsan.supp"
"$build/tests/test_mcp"
"$build/tests/test_task"
"$build/tests/test_cmd" --gtest_filter='Mcp*:RootTest*'
"$build/tests/test_e2e" --gtest_filter='McpSession*'
