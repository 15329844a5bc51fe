#!/bin/sh
# A sweep over a house that spins (its poll loop without the pause, a student's
# --house) against the same sweep over the real house, in one run: the spinning
# sweep should take about the clean one's time plus the watchdog's 2 s for each
# spinning run, shared among the jobs (each job takes every JOBS-th seed, so
# the job with the most spinning runs sets the end). A benchmark, not a test:
# it prints figures and asserts nothing.
#
#   sim/bench_spin.sh [BUILD_DIR] [SEEDS] [JOBS]
#
# BUILD_DIR holds a built phus-sim (default build/debug under the repository).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/debug"}
seeds=${2:-20}
jobs=${3:-4}
sim="$build/sim/phus-sim"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sed 's/^    while (fuld != 0) {$/    while (fuld != 0) {  \/\/ no pause: a busy loop/' \
  "$root/parking/PHus.cc" | awk '
  /no pause: a busy loop/ { print; skip = 1; next }
  skip == 1 && /platform::sleepMs\(pollMs\);/ { skip = 0; next }
  { skip = 0; print }' >"$work/PHus.cc"
grep -q 'no pause: a busy loop' "$work/PHus.cc" || { echo "bench_spin: the poll loop was not found" >&2; exit 1; }
export XDG_CACHE_HOME="$work/cache"
# Built once, outside the timing.
"$sim" --house "$work/PHus.cc" --seed 1 --hours 0.001 >/dev/null 2>&1 || true

timed() {
  start=$(date +%s.%N)
  "$sim" "$@" --seeds "$seeds" --jobs "$jobs" >"$work/out" 2>/dev/null || true
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }'
}
clean=$(timed)
echo "clean house:    --seeds $seeds --jobs $jobs: ${clean} s, $(grep '^violations' "$work/out")"
spin=$(timed --house "$work/PHus.cc")
# The seeds stopped by the watchdog, as the list of runs names them (all of
# them while SEEDS is at most 20), and the most of them that one job had.
grep "ran for 2 s of the machine's time" "$work/out" | sed -n 's/^  seed \([0-9]*\):.*/\1/p' >"$work/spun"
spinning=$(wc -l <"$work/spun")
busiest=$(awk -v j="$jobs" '{ n[($1 - 1) % j]++ } END { m = 0; for (k in n) if (n[k] > m) m = n[k]; print m }' "$work/spun")
echo "spinning house: --seeds $seeds --jobs $jobs: ${spin} s, $spinning runs stopped by the watchdog," \
  "at most $busiest in one job"
awk -v c="$clean" -v n="$busiest" -v s="$spin" \
  'BEGIN { printf "expected about %.1f s (clean + 2 s x %d runs of the busiest job); measured %.1f s\n", c + 2 * n, n, s }'
