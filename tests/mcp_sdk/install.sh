# Sourced by the tests that run pinned npm packages (the MCP SDK, the MCP Bundle tool, the skills'
# validator): `install_packages DIR [FROM]` installs the pinned tree of FROM/package-lock.json (FROM
# is the folder of this file unless given) into DIR (under the build folder) from the npm registry,
# once: a later call with the same lock reuses it. Tests sharing DIR install one at a time, then run
# side by side.
install_packages() {
  local install=$1 here tool
  here=${2:-$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)}
  for tool in node npm; do
    if ! command -v "$tool" >/dev/null; then
      echo "Error: $tool is missing (bash scripts/setup.sh installs it)" >&2
      exit 1
    fi
  done
  echo "node $(node --version), npm $(npm --version)"
  mkdir -p "$install"
  (
    flock 9
    if ! cmp -s "$here/package-lock.json" "$install/installed-lock.json"; then
      rm -f "$install/installed-lock.json"
      cp "$here/package.json" "$here/package-lock.json" "$install/"
      (cd "$install" && npm ci --no-audit --no-fund)
      cp "$here/package-lock.json" "$install/installed-lock.json"
    fi
  ) 9>"$install/.lock"
}
