#!/usr/bin/env bash
# The cross-process and house tests, each run again and again until it fails
# or has passed COUNT times in a row, while busy loops keep every core loaded,
# so that their waits and hand-overs are tried under a starved scheduler.
#
#   tests/battery/stress.sh [BUILD_DIR] [COUNT]   (defaults: build/debug, 200)
#
# Exit status: ctest's; 0 when every test passed all COUNT times.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/debug}
count=${2:-200}

load=()
stop_load() {
  for pid in "${load[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
}
trap stop_load EXIT
for ((i = 0; i < $(nproc); i++)); do
  (while :; do :; done) &
  load+=("$!")
done

echo "stress: ${#load[@]} busy loops; each test up to $count times in a row"
ctest --test-dir "$build" -L '^(crossprocess|house)$' --repeat until-fail:"$count" -j4 \
  --output-on-failure
