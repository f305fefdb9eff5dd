#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks it as a user would meet it: its
# metadata and contents, a real install with apt, the installed program and manual, removal.
# Usage: scripts/check-deb.sh BUILD_DIR   (as root, or with sudo)
set -euo pipefail
build=$(cd "$1" && pwd)
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -f "$build"/vidrune_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/vidrune_*_*.deb)
version=$(dpkg-deb --field "$deb" Version)
[ "$(basename "$deb")" = "vidrune_${version}_$(dpkg --print-architecture).deb" ] || fail "unexpected name $deb"
dpkg-deb --info "$deb"
depends=$(dpkg-deb --field "$deb" Depends)
for d in libcurl4 libc6 libstdc++6 libsimdjson; do
  [[ $depends == *"$d"* ]] || fail "Depends lacks $d: $depends"
done
contents=$(dpkg-deb --contents "$deb")
for f in ./usr/bin/vidrune ./usr/share/man/man1/vidrune.1 ./usr/share/bash-completion/completions/vidrune \
  ./usr/share/zsh/vendor-completions/_vidrune ./usr/share/fish/vendor_completions.d/vidrune.fish; do
  grep -q " $f\$" <<< "$contents" || fail "package lacks $f"
done
rel=$(sed -n 's/.*kFastModuleDir = "\(.*\)";/\1/p' "$build/generated/build_config.hpp")
module=$(realpath -m "/usr/bin/$rel/vidrune-fastprint.so")
grep -q " .$module\$" <<< "$contents" || fail "package lacks $module, where the program looks for it"

# A real install, resolving Depends through apt, then a clean removal.
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get install -y "$deb" >/dev/null
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
out=$(env -i HOME="$home" PATH=/usr/bin:/bin VIDRUNE_NO_UPDATE_CHECK=1 vidrune version --pretty)
[ "$out" = "vidrune $version" ] || fail "installed vidrune printed: $out"
bash "$(dirname "$0")/../tests/install/fast_print_check.sh" /usr/bin/vidrune
MANWIDTH=80 man -l /usr/share/man/man1/vidrune-models.1 >/dev/null 2>&1 || fail "man page does not render"
$sudo apt-get remove -y --purge vidrune >/dev/null
[ ! -e /usr/bin/vidrune ] || fail "/usr/bin/vidrune left after removal"
[ -z "$(dpkg -L vidrune 2>/dev/null)" ] || fail "package files left after removal"
echo "package $(basename "$deb") checked: install, run, remove"
