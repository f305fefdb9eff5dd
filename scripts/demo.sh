#!/usr/bin/env bash
# A first real session with vidrune, without a key, network or credits: sets the machine up,
# builds vidrune and vidrune-sandbox, starts the sandbox on a free port of 127.0.0.1 and runs a
# short session against it in pretty mode. A temporary HOME keeps ~/.vidrune untouched; the
# sandbox is stopped on exit. BUILD_DIR picks another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build}
BUILD_DIR=$build VIDRUNE_TARGETS="vidrune vidrune-sandbox" bash scripts/build.sh
build=$(cd "$build" && pwd)

# shellcheck source=scripts/sandbox.sh
source scripts/sandbox.sh
start_sandbox "$build/vidrune-sandbox"
url=$sandbox_url

mkdir -p "$work/home"
export HOME="$work/home" VIDRUNE_BASE_URL="$url" VIDRUNE_API_KEY=sk_test_sandbox VIDRUNE_NO_UPDATE_CHECK=1
vidrune() { "$build/vidrune" "$@"; }
# Prints the command, then runs it.
show() {
  printf '\n$ vidrune'
  local a
  for a in "$@"; do
    case $a in
      '' | *[!A-Za-z0-9_./:@=,+%-]*) printf " '%s'" "${a//\'/\'\\\'\'}" ;;
      *) printf ' %s' "$a" ;;
    esac
  done
  printf '\n'
  vidrune "$@"
}
# The first number after "key": in a JSON reply.
number() { sed -n "s/.*\"$1\": \([0-9][0-9]*\).*/\1/p" | head -n 1; }
text() { sed -n "s/.*\"$1\": \"\([^\"]*\)\".*/\1/p" | head -n 1; }

echo "vidrune-sandbox is listening on $url (HOME for this session: $HOME)"
tiktok="https://www.tiktok.com/@sandbox.shop/video/7300000000000000001"
image="samples/product.png"

show models --pretty
show quote --model seedance2 --resolution 720p --duration 8 --url "$tiktok" --pretty
total=$(vidrune quote --model seedance2 --resolution 720p --duration 8 --url "$tiktok" | number totalCredits)

show replicate --url "$tiktok" --image "$image" --model seedance2 --duration 8 --resolution 720p --size 9:16 \
  --expected-credits "$total" --pretty

# Later turns: query_task without an id resumes the newest task of this machine.
for _ in $(seq 40); do
  out=$(vidrune query_task --pretty)
  printf '\n$ vidrune query_task --pretty\n%s\n' "$out"
  case "$out" in *"status=completed"* | *"status=failed"*) break ;; esac
  sleep 0.4
done

show image --prompt "a red lipstick on a white marble table, soft studio light" --aspect-ratio 1:1 --pretty
for _ in $(seq 20); do
  out=$(vidrune query_task --pretty)
  printf '\n$ vidrune query_task --pretty\n%s\n' "$out"
  case "$out" in *"status=completed"* | *"status=failed"*) break ;; esac
  sleep 0.2
done

show category resolve --keyword lipstick --limit 3 --pretty
category=$(vidrune category resolve --keyword lipstick --limit 1 | text category_id)
show product rank --region US --date "$(date -u -d yesterday +%F)" --rank-field 1 --rank-type 1 \
  --category-l3-id "$category" --page-size 3 --pretty
show creator list --region US --sort-field 1 --page-size 3 --pretty
show models --pretty

echo
echo "Done: the balance above is lower by exactly the quoted $total credits and the image fee."
echo "The sandbox stops now; run it yourself with: $build/vidrune-sandbox --help"
