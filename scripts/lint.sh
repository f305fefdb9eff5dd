#!/usr/bin/env bash
# Checks src/ against .clang-format (every .cpp and .hpp) and .clang-tidy (every .cpp, with the
# compile commands of a configured build; generated sources live in the build folder and are
# not checked). Any finding fails.
# Usage: scripts/lint.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
format=$(command -v clang-format-14 || command -v clang-format)
tidy=$(command -v clang-tidy-14 || command -v clang-tidy)
if [ ! -f "$build/compile_commands.json" ]; then
  echo "lint: no $build/compile_commands.json; configure the build first" >&2
  exit 2
fi
status=0
find src \( -name '*.cpp' -o -name '*.hpp' \) -print0 | sort -z | xargs -0 "$format" --dry-run --Werror || status=1
# The build's GCC-only warning options mean nothing to clang: they must not count as findings.
# The counts of warnings in system headers (never shown) are left out of the output.
if ! find src -name '*.cpp' -print0 | sort -z |
  xargs -0 -n4 -P2 "$tidy" -p "$build" --quiet --extra-arg=-Wno-unknown-warning-option 2>&1 |
  { grep -vE '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' || true; }; then
  status=1
fi
exit $status
