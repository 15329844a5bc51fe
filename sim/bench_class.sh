#!/bin/sh
# How long a teacher waits for a class of 30 houses: phus-sim --class against
# the same 30 houses built and swept one after the other with --house, each
# from an empty cache, in one run. A benchmark, not a test: it prints figures
# and asserts nothing.
#
#   sim/bench_class.sh [BUILD_DIR] [SEEDS] [CPUS]
#
# BUILD_DIR is configured as a Release build if needed (default
# build/sim-bench under the repository); SEEDS the seeds each house is swept
# over (default 100); CPUS the cores both run on (default 4, as a laptop
# has them; the first two of the machine are left alone).
#
# The class: 16 clean houses (each its own file, so each is built), 5 with
# `if` for `while`, 3 that poll while they hold the mutex (a deadlock), 2
# whose drive-out never gives the mutex back when it empties the house,
# 2 that spin, 2 that do not compile. A house that spins is bounded by
# --house-seconds in the class, by timeout(1) with the same bound in the
# loop.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/sim-bench"}
seeds=${2:-100}
cpus=${3:-4}
bound=60

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPHUS_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target phus-sim >/dev/null
sim="$build/sim/phus-sim"

work=$(mktemp -d "${TMPDIR:-/tmp}/phus-class-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
house="$root/parking/PHus.cc"
student() {  # NAME SED-SCRIPT
  mkdir -p "$work/class/$1"
  { echo "// $1's house"; sed "$2" "$house"; } >"$work/class/$1/PHus.cc"
}
for i in $(seq -w 1 16); do student "clean$i" ''; done
for i in 1 2 3 4 5; do student "if$i" 's/  while (biler >= pladser) {/  if (biler >= pladser) {/'; done
for i in 1 2 3; do
  student "deadlock$i" '/void PHus::bilKoererInd/,/void PHus::bilKoererUd/{
/^    unlock();$/d
/^    lock(platform::INFINITE);$/d
}'
done
for i in 1 2; do
  student "keeps$i" '/void PHus::bilKoererUd/,$ {
/^    tomt = 1;$/a\
    return;
}'
done
for i in 1 2; do
  student "spins$i" '0,/^      platform::sleepMs(pollMs);$/{/^      platform::sleepMs(pollMs);$/d}'
done
for i in 1 2; do student "broken$i" '$a\
this is not C++'; done

pin=""
if command -v taskset >/dev/null 2>&1 && [ "$(nproc)" -ge $((cpus + 2)) ]; then
  pin="taskset -c 2-$((cpus + 1))"
fi
echo "machine: nproc $(nproc); runs pinned to: ${pin:-all cores}; $(ls "$work/class" | wc -l) houses, $seeds seeds each"

seconds() { echo "$2 - $1" | bc; }

start=$(date +%s.%N)
for dir in "$work/class"/*/; do
  XDG_CACHE_HOME="$work/cache-loop" $pin timeout "$bound" "$sim" --house "$dir/PHus.cc" \
    --seeds "$seeds" >/dev/null 2>&1 || true
done
loop=$(seconds "$start" "$(date +%s.%N)")
echo "one --house after another: $loop s"

start=$(date +%s.%N)
XDG_CACHE_HOME="$work/cache-class" $pin "$sim" --class "$work/class" --seeds "$seeds" \
  --house-seconds "$bound" --report "$work/marks.csv" >"$work/table.txt" 2>"$work/class.err" || true
class=$(seconds "$start" "$(date +%s.%N)")
echo "phus-sim --class:          $class s"
cut -d, -f2 "$work/marks.csv" | sed 1d | sort | uniq -c | sed 's/^/  /'
