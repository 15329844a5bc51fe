#!/bin/sh
# The real house against every rule, the simulator's own included (a deadlock,
# a long wait for the mutex, a run in which no car moves, sleeping or returning while owning it, a release
# by a thread that does not own it, a busy loop, the system's blocking calls,
# the house's own prints, the bounds on steps and lines): 10,000 seeds and
# 1,000 searched runs, with rand() free and not. Too long for the suite; run
# it after changing a rule or a bound. Fails when any run has a violation.
#
#   sim/check_real_house.sh [BUILD_DIR] [SEEDS] [SEARCHED]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/debug"}
seeds=${2:-10000}
searched=${3:-1000}
sim="$build/sim/phus-sim"
failed=0
check() {
  summary=$("$sim" "$@" | head -3)
  echo "$summary" | head -1
  if echo "$summary" | grep -qx 'violations     0'; then
    echo "  clean"
  else
    echo "$summary" | tail -2
    failed=1
  fi
}
check --seeds "$seeds"
check --seeds "$searched" --search
check --seeds "$searched" --search --free-rand
exit $failed
