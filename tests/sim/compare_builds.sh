#!/usr/bin/env bash
# Two builds of phus-sim give the same bytes: for a change that should change
# no output (a refactoring), run it with a phus-sim built before the change
# and one built after. Compares, for many seeds and for the real house and
# every broken one: the log (with and without the writers), the summary with
# its replay lines, the SVG and the page, a sweep's summary, standard error
# and the exit status; and --help, --version and what is refused.
#   compare_builds.sh OLD_PHUS_SIM NEW_PHUS_SIM [SEEDS]
# SEEDS (default 40) is how many seeds each single-run case takes, from 1.
set -euo pipefail
old=$(realpath "$1")
new=$(realpath "$2")
seeds=${3:-40}
for sim in "$old" "$new"; do
  [[ -x "$sim" ]] || { echo "compare_builds: no phus-sim at $sim" >&2; exit 2; }
done
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/old" "$dir/new"
failures=0
cases=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The houses each build has, from its own --help; both must have the same.
houses() {
  "$1" --help | sed -n '/^  --broken NAME/,/^  --house FILE/p' | awk 'NR > 1 && $1 != "--house" {print $1}'
}
old_houses=$(houses "$old")
new_houses=$(houses "$new")
[[ "$old_houses" == "$new_houses" ]] ||
  fail "the broken houses differ: '$old_houses' and '$new_houses'"

# compare NAME ARGS...: one command line on both sides, each in a folder of
# its own so that the pictures' names are the same, with standard input at its
# end. A replay line names phus-sim as "phus-sim" when its folder is on PATH:
# each side gets its own folder there, so that the lines are alike.
compare() {
  local name=$1 side sim status file
  shift
  for side in old new; do
    sim=${!side}
    status=0
    (cd "$dir/$side" && PATH="$(dirname "$sim"):$PATH" "$sim" "$@" </dev/null >stdout \
      2>stderr) || status=$?
    echo "$status" >"$dir/$side/status"
  done
  for file in status stdout stderr run.svg run.html; do
    [[ -e "$dir/old/$file" || -e "$dir/new/$file" ]] || continue
    if ! cmp -s "$dir/old/$file" "$dir/new/$file"; then
      fail "$name: $file differs: $(cmp "$dir/old/$file" "$dir/new/$file" 2>&1 | head -1)"
    fi
  done
  cases=$((cases + 1))
  rm -f "$dir"/old/* "$dir"/new/*
}

# A sweep's first line ends with the jobs and the wall time, which differ
# from run to run; the rest must not.
sweep() {
  local name=$1 side sim status
  shift
  for side in old new; do
    sim=${!side}
    status=0
    PATH="$(dirname "$sim"):$PATH" "$sim" "$@" </dev/null >"$dir/$side/sweep" 2>"$dir/$side/err" ||
      status=$?
    echo "$status" >>"$dir/$side/sweep"
    sed -i -E '1s/, [0-9]+ jobs?, [0-9.]+ s$//' "$dir/$side/sweep"
  done
  if ! cmp -s "$dir/old/sweep" "$dir/new/sweep" || ! cmp -s "$dir/old/err" "$dir/new/err"; then
    fail "$name: the sweeps differ"
    diff "$dir/old/sweep" "$dir/new/sweep" | head -5 >&2
  fi
  cases=$((cases + 1))
  rm -f "$dir"/old/* "$dir"/new/*
}

for house in real $new_houses; do
  broken=()
  [[ $house == real ]] || broken=(--broken "$house")
  for ((seed = 1; seed <= seeds; seed++)); do
    compare "$house seed $seed --log" --seed "$seed" --hours 0.5 --log "${broken[@]}"
    compare "$house seed $seed --log --threads" --seed "$seed" --hours 0.5 --log --threads \
      "${broken[@]}"
    compare "$house seed $seed summary" --seed "$seed" --hours 0.5 "${broken[@]}"
  done
  for seed in 2 5 12 1000; do
    compare "$house seed $seed --svg --html" --seed "$seed" --hours 0.25 --svg run.svg \
      --html run.html "${broken[@]}"
  done
  compare "$house seed 9 --hours 3 --log --threads --svg" --seed 9 --hours 3 --log --threads \
    --svg run.svg "${broken[@]}"
  compare "$house seed 4 --play" --seed 4 --hours 0.05 --play --speed 100000 "${broken[@]}"
  compare "$house seed 28 --play --from --stop-at-violation" --seed 28 --hours 0.5 --play \
    --speed 1000000 --from 0:10 --stop-at-violation "${broken[@]}"
  sweep "$house --seeds 60 --jobs 3" --seeds 60 --hours 0.5 --jobs 3 "${broken[@]}"
  sweep "$house --seeds 20 --first 500" --seeds 20 --first 500 --hours 2 "${broken[@]}"
done
compare "--help" --help
compare "--version" --version
compare "unknown option" --seed 1 --frobnicate
compare "unknown house" --broken nosuch --seed 1
compare "--svg into a missing folder" --seed 1 --svg no/such/run.svg
compare "--seeds with --log" --seeds 3 --log
compare "--hours out of range" --seed 1 --hours 10001

if ((failures > 0)); then
  echo "compare_builds: $failures of $cases cases differ" >&2
  exit 1
fi
echo "compare_builds: $cases cases alike"
