# Sourced by scripts that need the sandbox: `start_sandbox BINARY` starts it on a free port of
# 127.0.0.1 and sets $work (a temporary folder) and $sandbox_url; when the script exits, the
# sandbox is stopped and $work removed.
work=$(mktemp -d)
sandbox_pid=""
cleanup() {
  if [ -n "$sandbox_pid" ]; then
    kill "$sandbox_pid" 2>/dev/null || true
    wait "$sandbox_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --speed 1000: a ten-minute video takes well under a second, yet is still running at a first check.
start_sandbox() {
  "$1" --port 0 --speed 1000 >"$work/sandbox.out" 2>"$work/sandbox.log" &
  sandbox_pid=$!
  local line=""
  for _ in $(seq 200); do
    line=$(head -n 1 "$work/sandbox.out" 2>/dev/null || true)
    [ -n "$line" ] && break
    kill -0 "$sandbox_pid" 2>/dev/null || break
    sleep 0.05
  done
  case "$line" in
    "listening on "*) sandbox_url=${line#listening on } ;;
    *) echo "Error: the sandbox did not start:" >&2; cat "$work/sandbox.log" >&2; exit 1 ;;
  esac
}
