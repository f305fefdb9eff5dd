#!/usr/bin/env bash
# Runs every built harness for SECONDS each, starting from its seed corpus (copied, so the
# repository's seeds are never rewritten). Any crash, leak or sanitizer report fails the run.
# Usage: fuzz/run.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=$(cd "$1" && pwd)  # the harnesses run from a scratch folder
seconds=${2:-20}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for harness in "$build"/fuzz/*_fuzz; do
  name=$(basename "$harness" _fuzz)
  mkdir -p "$work/$name"
  if [ -d "$here/corpus/$name" ]; then cp -r "$here/corpus/$name/." "$work/$name/"; fi
  echo "== $name: ${seconds}s"
  if ! (cd "$work" && "$harness" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
        -timeout=20 -print_final_stats=1 "$work/$name" > "$work/$name.log" 2>&1); then
    echo "FAIL: $name"; tail -60 "$work/$name.log"; status=1
  else
    grep -E "stat::number_of_executed_units|Done" "$work/$name.log" | tail -2
  fi
done
exit $status
