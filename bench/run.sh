#!/usr/bin/env bash
# The side-by-side performance table: each row measures vidrune and its peer in the same run on
# this machine (hyperfine medians; peak RSS from /usr/bin/time), against a loopback server.
# Usage: bash bench/run.sh            (sets up the machine and builds what it needs)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/common.sh
source bench/common.sh
noop=$(realpath "$build/bench/bench_noop")
serve base --big 5 --big 50 --big 300

# Median seconds of each command, in order. hyperfine measures one command after the other, so
# a machine that slows down or speeds up during the run would favour one of them: the runs are
# split into rounds that take turns, and each command's result is the median of all its runs.
medians() {
  local runs=$1; shift
  local rounds=5 r
  for r in $(seq 1 $rounds); do
    hyperfine --shell=none --warmup $((r == 1 ? 3 : 1)) --runs $(((runs + rounds - 1) / rounds)) \
      --export-json "$work/h$r.json" "$@" >/dev/null 2>&1
  done
  jq -rs 'map(.results) | transpose | map([.[].times[]] | sort | .[length / 2 | floor]) | .[]' "$work"/h[0-9]*.json
  rm -f "$work"/h[0-9]*.json
}
# The same for commands that need a shell (pipes, variables), one run per command per round.
medians_sh() {
  local runs=$1; shift
  local r
  for r in $(seq 1 "$runs"); do
    hyperfine --warmup $((r == 1 ? 1 : 0)) --runs 1 --export-json "$work/h$r.json" "$@" >/dev/null 2>&1
  done
  jq -rs 'map(.results) | transpose | map([.[].times[]] | sort | .[length / 2 | floor]) | .[]' "$work"/h[0-9]*.json
  rm -f "$work"/h[0-9]*.json
}
rss_mib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1 | awk '{printf "%.0f", $1 / 1024}'; }
ms() { awk -v s="$1" 'BEGIN { printf "%.1f ms", s * 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }

rows=()
row() { rows+=("$(printf '| %s | %s | %s | %s | %s |' "$@")"); }

# Start-up: commands that never touch the network, beside a do-nothing C++ program.
mapfile -t t < <(medians 300 "$noop" "$bin version" "$bin --help" "$bin creator list --help" "$bin config --show")
row "\`version\` start-up" "$(ms "${t[1]}")" "do-nothing C++ $(ms "${t[0]}")" "$(ratio "${t[1]}" "${t[0]}")" "<= 1.2x"
row "\`--help\`" "$(ms "${t[2]}")" "do-nothing C++ $(ms "${t[0]}")" "$(ratio "${t[2]}" "${t[0]}")" "<= 1.3x"
row "\`creator list --help\`" "$(ms "${t[3]}")" "do-nothing C++ $(ms "${t[0]}")" "$(ratio "${t[3]}" "${t[0]}")" "<= 1.3x"
row "\`config --show\`" "$(ms "${t[4]}")" "do-nothing C++ $(ms "${t[0]}")" "$(ratio "${t[4]}" "${t[0]}")" "<= 1.2x"

# One GET on loopback, beside curl doing the same request.
export VIDRUNE_BASE_URL=$base
mapfile -t t < <(medians 100 "$bin models" "curl -s -H 'Authorization: Bearer k' $base/api/quarvine/models")
row "one GET (\`models\`, loopback)" "$(ms "${t[0]}")" "curl $(ms "${t[1]}")" "$(ratio "${t[0]}" "${t[1]}")" "<= 1.0x"

# The same GET over HTTPS. Both sides trust the server's certificate through a hashed folder
# (SSL_CERT_DIR) and keep their default trust roots besides; nothing else in the environment
# names any.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 -days 2 -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
mkdir "$work/certs" && cp "$work/cert.pem" "$work/certs/" && openssl rehash "$work/certs"
serve tbase --tls "$work/cert.pem" "$work/key.pem"
mapfile -t t < <(
  unset SSL_CERT_FILE CURL_CA_BUNDLE
  export SSL_CERT_DIR=$work/certs VIDRUNE_BASE_URL=$tbase
  medians 50 "$bin models" "curl -s -H 'Authorization: Bearer k' $tbase/api/quarvine/models"
)
row "one HTTPS GET (\`models\`, loopback)" "$(ms "${t[0]}")" "curl $(ms "${t[1]}")" "$(ratio "${t[0]}" "${t[1]}")" "<= 1.0x"

# A 50 MB reply re-printed in JSON mode, beside curl | jq -S .data.
curl -s -H "Authorization: Bearer k" "$base/big50/api/quarvine/models" -o "$work/big50.json"
size50=$(stat -c %s "$work/big50.json")
mapfile -t t < <(medians_sh 7 "VIDRUNE_BASE_URL=$base/big50 $bin models > /dev/null" \
  "curl -s -H 'Authorization: Bearer k' $base/big50/api/quarvine/models | jq -S .data > /dev/null")
r_v=$(VIDRUNE_BASE_URL=$base/big50 rss_mib "$bin" models)
r_j=$(rss_mib jq -S .data "$work/big50.json")
mbs() { awk -v b="$size50" -v s="$1" 'BEGIN { printf "%.0f MB/s", b / 1e6 / s }'; }
row "50 MB \`data\` re-printed (JSON mode)" "$(mbs "${t[0]}"), ${r_v} MiB RSS" "curl \\| jq -S .data $(mbs "${t[1]}"), ${r_j} MiB" \
  "$(ratio "${t[1]}" "${t[0]}") jq's speed, $(ratio "$r_v" "$r_j") its memory" ">= 4x speed, <= 0.6x memory"

# A 300 MB reply: peak memory against the size of the body.
size300=$(curl -s -H "Authorization: Bearer k" "$base/big300/api/quarvine/models" | wc -c)
r_300=$(VIDRUNE_BASE_URL=$base/big300 rss_mib "$bin" models)
row "a 300 MB reply (JSON mode)" "${r_300} MiB peak RSS" "body $((size300 >> 20)) MiB" \
  "$(awk -v r="$r_300" -v b="$size300" 'BEGIN { printf "%.2fx", r * 1048576 / b }') the body" "<= 1.5x the body"

# product_video with five 50 MB images, beside curl -F with the same files.
files=()
for i in 1 2 3 4 5; do head -c 52428800 /dev/urandom > "$work/img$i.jpg"; files+=("$work/img$i.jpg"); done
vargs=(product_video --model grok_imagine)
cargs=(-s -H "Authorization: Bearer k" -F model=grok_imagine)
ccmd="curl -s -H 'Authorization: Bearer k' -F model=grok_imagine"
for f in "${files[@]}"; do
  vargs+=(--image "$f")
  cargs+=(-F "images=@$f;type=image/jpeg")
  ccmd+=" -F 'images=@$f;type=image/jpeg'"
done
mapfile -t t < <(medians 5 "$bin ${vargs[*]}" "$ccmd $base/api/quarvine/product_video")
r_v=$(rss_mib "$bin" "${vargs[@]}")
r_c=$(rss_mib curl "${cargs[@]}" "$base/api/quarvine/product_video")
row "\`product_video\` with 5 x 50 MB images" "$(ms "${t[0]}"), ${r_v} MiB RSS" "curl -F x5 $(ms "${t[1]}"), ${r_c} MiB" \
  "$(ratio "${t[0]}" "${t[1]}") curl's time" "<= 1.1x curl's time, < 32 MiB"

# The 46 data commands: one `vidrune mcp` session making the calls, beside 46 `vidrune` processes
# making the same ones, against the sandbox. Each call has its required arguments only, made
# from the tool's schema (an enum's first value, 1 for a number, a plausible text otherwise).
"$build/vidrune-sandbox" --port 0 --api-key k > "$work/sandbox.out" 2>/dev/null &
server_pids+=($!)
for _ in $(seq 1 300); do grep -q listening "$work/sandbox.out" 2>/dev/null && break; sleep 0.1; done
sandbox=$(sed -n 's/^listening on //p' "$work/sandbox.out")
echo '{"jsonrpc":"2.0","id":0,"method":"tools/list"}' | "$bin" mcp --toolsets research |
  jq -c --arg img "$(realpath samples/product.png)" --arg day "$(date -u -d yesterday +%F)" '.result.tools[] |
    {name, title, args: ((.inputSchema.required // []) as $r | .inputSchema.properties
      | with_entries(select(.key as $k | $r | index($k)))
      | with_entries(.value = (if .value.enum then .value.enum[0] elif .value.type == "integer" then 1
          elif .key == "region" then "US" elif .key == "image" then $img elif (.key | test("date")) then $day
          elif .key == "keyword" then "shoes" else "7300000000000000001" end)))}' > "$work/calls.json"
jq -c '{jsonrpc: "2.0", id: input_line_number, method: "tools/call", params: {name, arguments: .args}}' \
  "$work/calls.json" > "$work/calls.jsonl"
jq -r --arg bin "$bin" '$bin + " " + .title + " " + (.args | to_entries
  | map("--" + (.key | gsub("_"; "-")) + "=" + (.value | tostring)) | join(" ")) + " > /dev/null"' \
  "$work/calls.json" > "$work/calls.sh"
[ "$(wc -l < "$work/calls.jsonl")" = 46 ] || { echo "expected 46 data calls" >&2; exit 1; }
failed=$(VIDRUNE_BASE_URL=$sandbox "$bin" mcp --toolsets research < "$work/calls.jsonl" | grep -c '"isError":true' || true)
[ "$failed" = 0 ] || { echo "$failed of the 46 MCP calls failed" >&2; exit 1; }
mapfile -t t < <(
  export VIDRUNE_BASE_URL=$sandbox
  medians_sh 7 "$bin mcp --toolsets research < $work/calls.jsonl > /dev/null" "bash -e $work/calls.sh"
)
row "46 data calls in one \`mcp\` session (sandbox)" "$(ms "${t[0]}")" "46 \`vidrune\` processes $(ms "${t[1]}")" \
  "$(ratio "${t[0]}" "${t[1]}")" "<= 0.5x"

# The MCP server as hosts use it, against a sandbox 200 ms away (--latency 200): calls side by
# side, a call while another waits, a big reply through a call, and the first command of a day.
"$build/vidrune-sandbox" --port 0 --api-key k --latency 200 --speed 1 > "$work/far.out" 2>/dev/null &
server_pids+=($!)
for _ in $(seq 1 300); do grep -q listening "$work/far.out" 2>/dev/null && break; sleep 0.1; done
far=$(sed -n 's/^listening on //p' "$work/far.out")
drive="python3 $(realpath bench/mcp_calls.py) $bin"
head -n 8 "$work/calls.jsonl" > "$work/eight.jsonl"
mapfile -t t < <(
  export VIDRUNE_BASE_URL=$far
  medians 10 "$drive together $work/eight.jsonl" "$drive one-by-one $work/eight.jsonl"
)
row "8 research calls at once in one \`mcp\` session (200 ms away)" "$(ms "${t[0]}")" "one after another $(ms "${t[1]}")" \
  "$(ratio "${t[0]}" "${t[1]}")" "<= 0.2x"

# models while a query_task waits on a video that takes minutes, beside models alone.
quote=$(VIDRUNE_BASE_URL=$far "$bin" quote --model veo3.1fast --resolution 720p --duration 8 --query totalCredits)
task=$(VIDRUNE_BASE_URL=$far "$bin" product_video --image-url https://example.com/p.png --model veo3.1fast \
  --duration 8 --resolution 720p --expected-credits "$quote" --query taskId)
models='{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"models","arguments":{}}}'
printf '%s\n%s\n' "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"query_task\",\"arguments\":{\"task_id\":$task,\"type\":\"product\",\"wait\":40}}}" \
  "$models" > "$work/beside.jsonl"
echo "$models" > "$work/models.jsonl"
mapfile -t t < <(
  export VIDRUNE_BASE_URL=$far
  medians 10 "$drive beside-wait $work/beside.jsonl" "$drive one-by-one $work/models.jsonl"
)
row "\`models\` while a \`query_task\` waits (200 ms away)" "$(ms "${t[0]}")" "\`models\` alone $(ms "${t[1]}")" \
  "$(ratio "${t[0]}" "${t[1]}")" "<= 1.2x"

# A 5 MB reply through one MCP call (a session of initialize and the call), beside the same
# command as a process.
printf '%s\n%s\n' '{"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{}}}' \
  "$models" > "$work/big.jsonl"
mapfile -t t < <(
  export VIDRUNE_BASE_URL=$base/big5
  medians_sh 20 "$bin mcp < $work/big.jsonl > /dev/null" "$bin models --compact > /dev/null"
)
row "a 5 MB reply through one \`mcp\` call" "$(ms "${t[0]}")" "the command as a process $(ms "${t[1]}")" \
  "$(ratio "${t[0]}" "${t[1]}")" "<= 1.5x"

# The first command of a day asks for the latest version too, beside a run with the check off.
t_first=$(VIDRUNE_BASE_URL=$far VIDRUNE_NO_UPDATE_CHECK='' hyperfine --shell=none --warmup 1 --runs 15 \
  --prepare "rm -f $HOME/.vidrune/last_update_check" --export-json "$work/first.json" "$bin models" >/dev/null 2>&1 &&
  jq '.results[0].median' "$work/first.json")
t_off=$(VIDRUNE_BASE_URL=$far hyperfine --shell=none --warmup 1 --runs 15 --export-json "$work/off.json" "$bin models" \
  >/dev/null 2>&1 && jq '.results[0].median' "$work/off.json")
row "first \`models\` of a day (200 ms away)" "$(ms "$t_first")" "update check off $(ms "$t_off")" \
  "$(ratio "$t_first" "$t_off")" "<= 1.1x"

echo "| figure | vidrune | peer in the same run | ratio | goal |"
echo "|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
