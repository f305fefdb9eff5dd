#!/usr/bin/env bash
# Checks the skill that `vidrune skill --install` puts where agent hosts look with the agent-skills
# reference validator (`skills-ref validate`: the name, the description, the folder's name). The
# validator is installed from the lock file into INSTALL_DIR (under the build folder), once: a
# later run with the same lock reuses it.
# Usage: run.sh VIDRUNE_BINARY INSTALL_DIR
set -euo pipefail
vidrune=$1 install=$2
here=$(cd "$(dirname "$0")" && pwd)

for tool in node npm; do
  if ! command -v "$tool" >/dev/null; then
    echo "Error: $tool is missing (bash scripts/setup.sh installs it)" >&2
    exit 1
  fi
done

mkdir -p "$install"
exec 9>"$install/.lock"
flock 9  # one install at a time in this folder
if ! cmp -s "$here/package-lock.json" "$install/installed-lock.json"; then
  rm -f "$install/installed-lock.json"
  cp "$here/package.json" "$here/package-lock.json" "$install/"
  (cd "$install" && npm ci --no-audit --no-fund)
  cp "$here/package-lock.json" "$install/installed-lock.json"
fi

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME=$home VIDRUNE_NO_UPDATE_CHECK=1 "$vidrune" skill --install
"$install/node_modules/.bin/skills-ref" validate "$home/.agents/skills/vidrune"
