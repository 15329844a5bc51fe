#!/bin/sh
# Times the long sweep of phus-sim: 10000 seeds of one virtual hour, on two
# cores when the machine has them, next to the cost of one context switch
# each way (ours, swapcontext, OS threads). A benchmark, not a test: it prints
# figures and asserts nothing.
#
#   sim/bench_sweep.sh [BUILD_DIR] [SEEDS]
#
# BUILD_DIR is configured as a Release build with benchmarks if needed
# (default build/sim-bench under the repository).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/sim-bench"}
seeds=${2:-10000}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPHUS_BUILD_BENCHMARKS=ON \
  -DPHUS_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target phus-sim sim_switch_bench >/dev/null

cpus=$(nproc)
pin=""
if [ "$cpus" -ge 2 ] && command -v taskset >/dev/null 2>&1; then
  pin="taskset -c 0,1"
fi
echo "machine: nproc $cpus; sweep pinned to: ${pin:-all cores}"
echo "--- context switches (one round trip = two switches)"
$pin "$build/sim/sim_switch_bench" --benchmark_min_time=0.2 2>/dev/null | grep -E '^BM_'
echo "--- phus-sim --seeds $seeds --hours 1"
start=$(date +%s.%N)
$pin "$build/sim/phus-sim" --seeds "$seeds" --hours 1
end=$(date +%s.%N)
awk -v a="$start" -v b="$end" 'BEGIN { printf "wall time: %.1f s\n", b - a }'
