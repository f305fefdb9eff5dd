#!/usr/bin/env bash
# Writes cmake/hot_functions.txt: the functions a start-up and one request run, in the order the
# program is linked with (cmake/hot_text.cmake). Packed together they take a few page faults
# instead of one for nearly every function, scattered as they otherwise are over 2.7 MB of code.
# Run it again after larger changes to what a start or a request runs; a stale list is harmless
# (missing names are skipped, code not listed stays where it was).
# Usage: bash bench/hot_functions.sh          (needs valgrind)
set -euo pipefail
cd "$(dirname "$0")/.."
command -v valgrind >/dev/null || { echo "valgrind is needed: apt-get install -y valgrind" >&2; exit 1; }
# shellcheck source=bench/common.sh
source bench/common.sh
serve VIDRUNE_BASE_URL
export VIDRUNE_BASE_URL

# The runs the list is made for, most important first: start-ups, a request, a research command.
runs=("version" "models" "creator list --region US" "--help" "config --show" "creator list --help")
i=0
for r in "${runs[@]}"; do
  i=$((i + 1))
  # shellcheck disable=SC2086  # each run is a command line
  valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/cg.$i" "$bin" $r >/dev/null 2>&1
done

# The functions of the program's own file that each run executed. Callgrind names an object or a
# function in full once and by number afterwards; a trailing 'N marks a recursion depth. Code
# already packed by an earlier list is in a section valgrind does not attribute to the file
# ("???"); only names the program's symbol table has are kept below.
for f in "$work"/cg.*; do
  awk -v prog="$bin" -v apos="'" '
    /^c?ob=\(/ {
      id = $0; sub(/^c?ob=\(/, "", id); sub(/\).*/, "", id)
      if (index($0, ") ")) obs[id] = substr($0, index($0, ") ") + 2)
      if ($0 ~ /^ob/) cur = obs[id]
      next
    }
    /^c?fn=\(/ {
      id = $0; sub(/^c?fn=\(/, "", id); sub(/\).*/, "", id)
      if (index($0, ") ")) fns[id] = substr($0, index($0, ") ") + 2)
      if ($0 ~ /^fn/ && (cur == prog || cur == "???")) { name = fns[id]; sub(apos "[0-9]+$", "", name); print name }
    }' "$f" | sort -u > "$f.names"
done

# Order: functions every run needs first, then those fewer runs need (earlier runs first), so each
# run's code is one stretch at the front. Constructors and destructors have two names for one
# body (C1/C2, D1/D2); the compiler names the body's section after one of them, so every name of
# the same address is listed.
nm "$bin" | awk '$2 ~ /^[TtWw]$/ { print $1, $3 }' > "$work/symbols"
for f in "$work"/cg.*.names; do cat "$f"; done | sort | uniq -c | awk '{ print $1, $2 }' > "$work/counts"
{
  i=0
  for r in "${runs[@]}"; do
    i=$((i + 1))
    awk -v run="$i" 'NR == FNR { n[$2] = $1; next } { print n[$1], run, $1 }' "$work/counts" "$work/cg.$i.names"
  done
} | sort -k1,1nr -k2,2n -s | awk '!seen[$3]++ { print $3 }' |
  awk 'NR == FNR { addr[$2] = $1; names[$1] = names[$1] " " $2; next }
       $1 in addr { k = split(names[addr[$1]], a, " ")
         if (!($1 in listed)) { listed[$1]; print $1 }
         for (j = 1; j <= k; j++) if (!(a[j] in listed)) { listed[a[j]]; print a[j] } }' \
    "$work/symbols" - > cmake/hot_functions.txt
echo "cmake/hot_functions.txt: $(wc -l < cmake/hot_functions.txt) functions"
