#!/usr/bin/env bash
# Runs client.mjs (the official MCP SDK driving `vidrune mcp`) against the sandbox on a free port
# of 127.0.0.1. The SDK is installed from the lock file into INSTALL_DIR (install.sh).
# A second sandbox runs at real speed, for the waits that take longer than a host waits.
# Usage: run.sh VIDRUNE_BINARY SANDBOX_BINARY INSTALL_DIR
set -euo pipefail
vidrune=$1 sandbox=$2 install=$3
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=tests/mcp_sdk/install.sh
source "$here/install.sh"
install_packages "$install"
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
