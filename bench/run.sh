#!/usr/bin/env bash
# Runs every benchmark against one build and prints the figures and the ratios
# of this run, ending with a table for docs/benchmarks.md.
#
# Usage: bench/run.sh BUILD_DIR [--quick]
#   BUILD_DIR  a build configured with -DPHUS_BUILD_BENCHMARKS=ON (the `bench`
#              preset gives build/bench); results go to BUILD_DIR/bench/results.
#   --quick    fewer repetitions and a short wait: checks that everything runs,
#              the figures are rough.
#
# Takes about two minutes (a few seconds with --quick). It starts the real
# `phus`, which opens the house's mutex by its real name, so do not run it
# while the test suite or a `phus` of the same user is running: a second copy
# legitimately writes a remark line, which the tests would see.
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 || ( $# -eq 2 && $2 != --quick ) ]]; then
  echo "usage: $0 BUILD_DIR [--quick]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
quick=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
bin=$build/bench
results=$bin/results
mkdir -p "$results"

for program in lock_bench handoff_bench open_bench lock_count waiting_car minimal_console; do
  if [[ ! -x $bin/$program ]]; then
    echo "$bin/$program is missing: build $build with -DPHUS_BUILD_BENCHMARKS=ON" >&2
    exit 2
  fi
done
if [[ ! -x $build/driver/phus ]]; then
  echo "$build/driver/phus is missing" >&2
  exit 2
fi

if [[ $quick == --quick ]]; then
  repetitions=3
  handoff_repetitions=1
  wait_s=1
  startup_runs=3
  full_run=()
else
  repetitions=30
  handoff_repetitions=6
  wait_s=10
  startup_runs=30
  full_run=(--full-run)
fi

# Google Benchmark: many short repetitions in random order, so that the slow
# and fast spells of a shared machine fall on every contender alike; the
# report takes medians.
gbench() {
  local name=$1
  shift
  echo "== $name"
  "$bin/$name" --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_out_format=json \
    --benchmark_out="$results/${name%_bench}.json" "$@"
}

gbench lock_bench --benchmark_repetitions="$repetitions" --benchmark_min_time=0.05
gbench handoff_bench --benchmark_repetitions="$handoff_repetitions"
gbench open_bench --benchmark_repetitions="$repetitions" --benchmark_min_time=0.05

echo "== lock_count under valgrind: instructions per lock+unlock"
rm -f "$results/instructions.json"
python3 "$here/instructions.py" "$bin/lock_count" --json "$results/instructions.json"

echo "== waiting_car ($wait_s s of waiting, then as long for the bare sleep loop)"
"$bin/waiting_car" "$wait_s" "$results/waiting.json"

echo "== start-up and memory: phus against minimal_console"
python3 "$here/startup.py" "$build/driver/phus" "$bin/minimal_console" \
  --runs "$startup_runs" "${full_run[@]}" --json "$results/startup.json"

echo
python3 "$here/report.py" "$results"
