#!/usr/bin/env bash
# The MCP Bundle as a desktop host meets it: made by the build's own target, checked by the
# official MCP Bundle tool (info, unpack, validate; pinned with the SDK in
# tests/mcp_sdk/package-lock.json and installed by tests/mcp_sdk/install.sh), the unpacked program
# loading its fast printer where it lies in the bundle, then started as a host starts it and driven
# by the MCP SDK against the sandbox (client.mjs).
# Usage: run.sh BUILD_DIR BUNDLE SANDBOX_BINARY INSTALL_DIR
set -euo pipefail
build=$1 bundle=$2 sandbox=$3 install=$4
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --build "$build" --target mcpb
[ -f "$bundle" ] || fail "the mcpb target made no $bundle"

# shellcheck source=tests/mcp_sdk/install.sh
source "$here/../mcp_sdk/install.sh"
install_packages "$install"
mcpb=$install/node_modules/.bin/mcpb
cp "$here/client.mjs" "$install/bundle_client.mjs"

# shellcheck source=scripts/sandbox.sh
source "$here/../../scripts/sandbox.sh"
"$mcpb" info "$bundle" | tee "$work/info.txt"
grep -qx "File: $(basename "$bundle")" "$work/info.txt" || fail "mcpb info did not read the bundle"
"$mcpb" unpack "$bundle" "$work/bundle"
"$mcpb" validate "$work/bundle/manifest.json" | tee "$work/validate.txt"
grep -qx "Manifest schema validation passes!" "$work/validate.txt" || fail "mcpb validate did not pass the manifest"
grep -q "Icon validation passed" "$work/validate.txt" || fail "mcpb validate did not pass the icon"

bash "$here/../install/fast_print_check.sh" "$work/bundle/server/vidrune"

start_sandbox "$sandbox"
mkdir "$work/home"
HOME="$work/home" node "$install/bundle_client.mjs" "$work/bundle" "$sandbox_url"
