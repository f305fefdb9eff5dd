#!/usr/bin/env bash
# Checks the skill that `vidrune skill --install` puts where agent hosts look with the agent-skills
# reference validator (`skills-ref validate`: the name, the description, the folder's name). The
# validator is installed from the lock file beside this script into INSTALL_DIR (under the build
# folder) by tests/mcp_sdk/install.sh, once: a later run with the same lock reuses it.
# Usage: run.sh VIDRUNE_BINARY INSTALL_DIR
set -euo pipefail
vidrune=$1 install=$2
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=tests/mcp_sdk/install.sh
source "$here/../mcp_sdk/install.sh"
install_packages "$install" "$here"

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME=$home VIDRUNE_NO_UPDATE_CHECK=1 "$vidrune" skill --install
"$install/node_modules/.bin/skills-ref" validate "$home/.agents/skills/vidrune"
