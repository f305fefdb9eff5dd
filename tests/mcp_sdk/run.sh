#!/usr/bin/env bash
# Runs client.mjs (the official MCP SDK driving `vidrune mcp`) against the sandbox on a free port
# of 127.0.0.1. The SDK is installed from the lock file into INSTALL_DIR (under the build folder),
# once: a later run with the same lock reuses it.
# A second sandbox runs at real speed, for the waits that take longer than a host waits.
# Usage: run.sh VIDRUNE_BINARY SANDBOX_BINARY INSTALL_DIR
set -euo pipefail
vidrune=$1 sandbox=$2 install=$3
here=$(cd "$(dirname "$0")" && pwd)

for tool in node npm; do
  if ! command -v "$tool" >/dev/null; then
    echo "Error: $tool is missing (bash scripts/setup.sh installs it)" >&2
    exit 1
  fi
done
echo "node $(node --version), npm $(npm --version)"

mkdir -p "$install"
exec 9>"$install/.lock"
flock 9  # one install at a time in this folder
if ! cmp -s "$here/package-lock.json" "$install/installed-lock.json"; then
  rm -f "$install/installed-lock.json"
  cp "$here/package.json" "$here/package-lock.json" "$install/"
  (cd "$install" && npm ci --no-audit --no-fund)
  cp "$here/package-lock.json" "$install/installed-lock.json"
fi
cp "$here/client.mjs" "$install/"

# shellcheck source=scripts/sandbox.sh
source "$here/../../scripts/sandbox.sh"
start_sandbox "$sandbox"
fast=$sandbox_url
# At the service's own pace, for the waits that must outlast a host's patience.
start_sandbox "$sandbox" --speed 1
slow=$sandbox_url

mkdir "$work/home"
cp "$here/../../samples/product.png" "$work/home/product.png"
HOME="$work/home" VIDRUNE_BASE_URL=$fast VIDRUNE_SLOW_BASE_URL=$slow VIDRUNE_API_KEY=sk_test_sandbox \
  node "$install/client.mjs" "$vidrune" "$work/home/product.png"
