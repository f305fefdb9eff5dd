#!/usr/bin/env bash
# Builds the MCP Bundle from a build folder (the mcpb target; nothing to do when it is current) and
# checks what a host gets: its name, exactly its files with the program executable, and a manifest
# naming the build's version and the program as its entry point. The official MCP Bundle tool and
# a session through the bundle's server are the ctest `mcpb` (tests/mcpb/run.sh).
# Usage: scripts/check-mcpb.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --build "$build" --target mcpb >/dev/null
version=$(env -i HOME=/nonexistent PATH=/usr/bin:/bin VIDRUNE_NO_UPDATE_CHECK=1 "$build/vidrune" version --pretty)
version=${version#vidrune }
bundle=$build/vidrune-$version-linux-$(uname -m).mcpb
[ -f "$bundle" ] || fail "no $bundle"

listing=$(cd "$build" && cmake -E tar tvf "$bundle")
files=$(awk '{print $NF}' <<< "$listing" | sort | tr '\n' ' ')
[ "$files" = "icon.png manifest.json server/vidrune server/vidrune-fastprint.so " ] || fail "unexpected files: $files"
grep -Eq '^-rwxr-xr-x .* server/vidrune$' <<< "$listing" || fail "server/vidrune is not executable in the bundle"

manifest=$(mktemp -d)
trap 'rm -rf "$manifest"' EXIT
(cd "$manifest" && cmake -E tar xf "$bundle" manifest.json)
jq -e --arg v "$version" '.version == $v and .server.entry_point == "server/vidrune" and (.tools | length) > 0' \
  "$manifest/manifest.json" >/dev/null || fail "the manifest does not describe this build"
echo "bundle $(basename "$bundle") checked: $(jq '.tools | length' "$manifest/manifest.json") tools, $(du -k "$bundle" | cut -f1) KB"
