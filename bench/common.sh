# Sourced by the bench scripts from the project's root: sets up the machine, builds the Release
# tree (BUILD_DIR, default build-bench), sets $build, $bin and $work, gives the runs a temporary
# HOME with a saved key, and stops the servers it started when the script exits.
bash scripts/setup.sh >/dev/null
build=${BUILD_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVIDRUNE_BENCH=ON -DVIDRUNE_TESTS=OFF >/dev/null
cmake --build "$build" --target vidrune vidrune-sandbox bench_server bench_noop >/dev/null

bin=$(realpath "$build/vidrune")
work=$(mktemp -d)
server_pids=()
cleanup() {
  local p
  for p in "${server_pids[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home" VIDRUNE_NO_UPDATE_CHECK=1 VIDRUNE_API_KEY=k
mkdir -p "$HOME"
"$bin" config --api-key k >/dev/null

# Starts a bench server (the remaining arguments as bench_server takes them) and, once it
# listens, sets the variable named $1 to its base URL.
serve() {
  local var=$1 out="$work/server${#server_pids[@]}.out" _
  shift
  "$build/bench/bench_server" --port 0 "$@" > "$out" &
  server_pids+=($!)
  for _ in $(seq 1 3000); do
    grep -q listening "$out" 2>/dev/null && break
    kill -0 "${server_pids[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  local url
  url=$(sed -n 's/^listening on //p' "$out")
  [ -n "$url" ] || { echo "bench server did not start" >&2; exit 1; }
  printf -v "$var" '%s' "$url"
}
