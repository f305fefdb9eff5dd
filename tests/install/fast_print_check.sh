#!/usr/bin/env bash
# Checks that an installed program prints a large reply through its fast printer's module: with
# VIDRUNE_REQUIRE_FAST_PRINT=1 a module that cannot be loaded is an error, not a slow fallback.
# Usage: fast_print_check.sh PROGRAM
set -euo pipefail
bin=$1
work=$(mktemp -d)
server=""
trap '[ -z "$server" ] || kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A reply above the size the module is loaded for, served as a static file.
mkdir -p "$work/root/api/quarvine" "$work/home"
blob=$(head -c 400000 /dev/zero | tr '\0' x)
printf '{"code":0,"message":"ok","data":{"blob":"%s"}}' "$blob" > "$work/root/api/quarvine/models"
/usr/bin/python3 -u -m http.server --bind 127.0.0.1 --directory "$work/root" 0 > "$work/server.log" 2>&1 &
server=$!
port=""
for _ in $(seq 1 100); do
  port=$(sed -n 's/^Serving HTTP on .* port \([0-9]*\).*/\1/p' "$work/server.log")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || fail "the test server did not start"

out=$(env -i HOME="$work/home" PATH=/usr/bin:/bin VIDRUNE_NO_UPDATE_CHECK=1 VIDRUNE_API_KEY=k \
  VIDRUNE_BASE_URL="http://127.0.0.1:$port" VIDRUNE_REQUIRE_FAST_PRINT=1 "$bin" models --compact 2>&1) ||
  fail "the installed program did not load its fast printer: $out"
[ "$out" = "{\"blob\":\"$blob\"}" ] || fail "the fast printer printed something else"
echo "fast printer loaded by $bin"
