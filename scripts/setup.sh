#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libcurl4-openssl-dev nlohmann-json3-dev libtomlplusplus-dev libfmt-dev
  googletest libgtest-dev libgmock-dev libcpp-httplib-dev libssl-dev zlib1g-dev
  libbenchmark-dev hyperfine media-types openssl ca-certificates bash
  groff-base bash-completion dpkg-dev file jq curl time
  libsimdjson-dev python3 ccache nodejs
)

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# npm drives the MCP SDK test; a nodejs that bundles its own npm conflicts with Debian's.
if ! command -v npm >/dev/null; then missing+=(npm); fi

if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
