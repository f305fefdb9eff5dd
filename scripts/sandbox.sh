# Sourced by scripts that need the sandbox: `start_sandbox BINARY [ARGS...]` starts one on a free
# port of 127.0.0.1 (ARGS after the defaults, so a later --speed wins) and sets $sandbox_url; $work
# is a temporary folder. When the script exits, every sandbox started is stopped and $work removed.
work=$(mktemp -d)
sandbox_pids=()
cleanup() {
  local pid
  for pid in "${sandbox_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --speed 1000: a ten-minute video takes well under a second, yet is still running at a first check.
start_sandbox() {
  local binary=$1 n=${#sandbox_pids[@]}
  shift
  "$binary" --port 0 --speed 1000 "$@" >"$work/sandbox$n.out" 2>"$work/sandbox$n.log" &
  local pid=$!
  sandbox_pids+=("$pid")
  local line=""
  for _ in $(seq 200); do
    line=$(head -n 1 "$work/sandbox$n.out" 2>/dev/null || true)
    [ -n "$line" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  case "$line" in
    "listening on "*) sandbox_url=${line#listening on } ;;
    *) echo "Error: the sandbox did not start:" >&2; cat "$work/sandbox$n.log" >&2; exit 1 ;;
  esac
}
