#!/usr/bin/env bash
# Start-up time of commands that never reach the network: `vidrune version` (must not pay for
# the data-command registry) and `vidrune creator list --help` (decodes it once).
# Usage: bench/startup.sh [path/to/vidrune] [extra hyperfine options...]
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/vidrune}
shift || true
if [ ! -x "$bin" ]; then
  echo "no binary at $bin (build it first: cmake --build build --target vidrune)" >&2
  exit 1
fi
bin=$(realpath "$bin")

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# A clean HOME and no update check: nothing but the program's own start-up is measured.
export HOME="$home" VIDRUNE_NO_UPDATE_CHECK=1
unset VIDRUNE_API_KEY VIDRUNE_BASE_URL

# Peers in the same run: curl's start-up (it links libcurl, which vidrune only loads when a
# command talks to the service) and jq's (a small JSON tool).
peers=()
command -v curl >/dev/null && peers+=(--command-name "peer: curl --version" "curl --version")
command -v jq >/dev/null && peers+=(--command-name "peer: jq --version" "jq --version")

hyperfine --shell=none --warmup 20 --min-runs 300 "$@" \
  --command-name "vidrune version" "$bin version" \
  --command-name "vidrune creator list --help" "$bin creator list --help" \
  "${peers[@]}"
