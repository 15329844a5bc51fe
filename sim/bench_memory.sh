#!/bin/sh
# Measures how much memory phus-sim takes for one seed as the virtual time of
# the run grows: its peak resident set (the largest of the process and its
# children, as /usr/bin/time reports it) for 1, 100 and 1000 hours, side by
# side in one run. A benchmark, not a test: it prints figures and asserts
# nothing. The figure should stay flat: the log streams through the checker.
#
#   sim/bench_memory.sh [BUILD_DIR] [SEED]
#
# BUILD_DIR is configured as a Release build if needed (default
# build/sim-bench under the repository). Needs /usr/bin/time (package time).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/sim-bench"}
seed=${2:-7}

if [ ! -x /usr/bin/time ]; then
  echo "bench_memory.sh: /usr/bin/time is missing (apt-get install time)" >&2
  exit 1
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target phus-sim >/dev/null

printf '%8s %12s %10s\n' hours "peak RSS kB" "seconds"
for hours in 1 100 1000; do
  report=$(/usr/bin/time -v "$build/sim/phus-sim" --seed "$seed" --hours "$hours" 2>&1 >/dev/null)
  rss=$(printf '%s\n' "$report" | sed -n 's/.*Maximum resident set size (kbytes): //p')
  wall=$(printf '%s\n' "$report" | sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p')
  printf '%8s %12s %10s\n' "$hours" "$rss" "$wall"
done
