#!/bin/sh
# How fast phus-sim finds the shortest run that breaks each broken house, and
# how often its search finds a fault next to the seeds' odds. A benchmark,
# not a test: it prints figures and asserts nothing.
#
#   sim/bench_shrink.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR is configured as a Release build if needed (default
# build/sim-bench under the repository); RUNS is the number of runs of one
# hour for each rate (default 1000). The shrinks run on two cores when the
# machine has them, as a student's laptop would give them.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/sim-bench"}
runs=${2:-1000}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPHUS_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target phus-sim >/dev/null
sim="$build/sim/phus-sim"

pin=""
if [ "$(nproc)" -ge 2 ] && command -v taskset >/dev/null 2>&1; then
  pin="taskset -c 0,1"
fi
echo "machine: nproc $(nproc); shrinks pinned to: ${pin:-all cores}"

# The shrink's own first line says where the run it began from broke the
# house, where the shortest it found does, and how long it took.
shrink() {
  start=$(date +%s.%N)
  $pin "$sim" "$@" --shrink >"$build/shrink.out" || true
  end=$(date +%s.%N)
  echo "--- phus-sim $* --shrink: $(echo "$end - $start" | bc) s wall"
  sed -n '1,2p' "$build/shrink.out" | cut -c1-160
}

# The same shrink on 1, 2 and 4 jobs, still on the two cores: the time of
# each, and whether all three came to one run (they should: the candidates'
# batches do not depend on the jobs).
each_jobs() {
  words=""
  for j in 1 2 4; do
    shrink "$@" --jobs "$j"
    words="$words $(grep -o 'c[12]-[^ ]*' "$build/shrink.out" | head -1)"
  done
  # shellcheck disable=SC2086
  if [ "$(printf '%s\n' $words | sort -u | wc -l)" -eq 1 ]; then
    echo "  the same run on 1, 2 and 4 jobs"
  else
    echo "  DIFFERENT runs on 1, 2 and 4 jobs"
  fi
}

for house in if unlocked; do
  each_jobs --broken "$house"
  shrink --broken "$house" --search --seeds 1000 --first 5001
  shrink --broken "$house" --search --free-rand --seeds 1000 --first 9001
done
shrink

# Runs of an hour with a violation: the seeds' odds, the search's, and the
# search's with rand() free.
rate() {
  found=$("$sim" "$@" --seeds "$runs" | sed -n 's/^violations .* in \([0-9]*\) runs*$/\1/p')
  echo "  $*: ${found:-0} of $runs runs of 1 h"
}
for house in if unlocked; do
  echo "--- runs with a violation, house $house"
  rate --broken "$house"
  rate --broken "$house" --search
  rate --broken "$house" --search --free-rand
done
echo "--- the real house"
rate --search
rate --search --free-rand
