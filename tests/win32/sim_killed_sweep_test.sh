#!/usr/bin/env bash
# A phus-sim.exe killed with kill -9 from the Linux side leaves none of the
# processes it started behind: its runs, while they run and while they are
# being started, and a broken house's executable with its runs. They end
# with it, not when their runs would. Run by CTest on the build machine, not
# under Wine.
#   sim_killed_sweep_test.sh PHUS_SIM_EXE
#
# Which processes are this test's: phus-sim.exe is the pid of the shell's $!
# (Wine's launchers exec one another down to the Windows process itself), and
# everything it starts runs from a folder that only this test made, whose
# name is in each of their command lines ("Z:\tmp\phus-killed-…\…").
set -euo pipefail
run="$(cd "$(dirname "$0")" && pwd)/wine-run.sh"
source_dir=$(dirname "$1")
dir=$(mktemp -d /tmp/phus-killed-XXXXXX)
tag=$(basename "$dir")
sim=""

ours() { pgrep -f -- "$tag" || true; }
# Every process of this test killed and waited for: what a case leaves, and
# whatever is left however the test ends.
kill_ours() {
  if [[ -n "$sim" ]]; then
    kill -9 "$sim" 2>/dev/null || true
  fi
  local pids
  pids=$(ours)
  if [[ -n "$pids" ]]; then
    kill -9 $pids 2>/dev/null || true
  fi
  wait 2>/dev/null || true
  sim=""
}
trap 'kill_ours; rm -rf "$dir"' EXIT
trap 'exit 1' INT TERM
cp "$source_dir/phus-sim.exe" "$source_dir/phus-sim-broken-if.exe" "$dir/"
failures=0

runs() { pgrep -f -- "$tag.*--serve-run" | wc -l; }

# until SECONDS COMMAND...: true as soon as COMMAND succeeds, false if it has
# not after SECONDS. The bound only turns a hang into a failure; a pass never
# waits for it.
until_true() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.02
  done
}
at_least_runs() { (($(runs) >= $1)); }
none_left() { [[ -z "$(ours)" ]]; }

# killed NAME WANT BOUND ARGS...: starts phus-sim.exe ARGS, waits until WANT
# of its runs' processes are there at once, kills phus-sim.exe itself, and
# expects every process of this test gone within BOUND seconds.
killed() {
  local name=$1 want=$2 bound=$3
  shift 3
  "$run" "$dir/phus-sim.exe" "$@" </dev/null >/dev/null 2>&1 &
  sim=$!
  if ! until_true $((120 * ${PHUS_TEST_TIME_SCALE:-1})) at_least_runs "$want"; then
    echo "FAIL: $name: fewer than $want runs at once within 120 s" >&2
    failures=$((failures + 1))
  elif ! kill -0 "$sim" 2>/dev/null; then
    echo "FAIL: $name: phus-sim.exe ended before it was killed" >&2
    failures=$((failures + 1))
  else
    kill -9 "$sim"
    wait "$sim" 2>/dev/null || true
    sim=""
    if until_true "$bound" none_left; then
      echo "ok: $name"
    else
      echo "FAIL: $name: still running $bound s after phus-sim.exe was killed:" >&2
      pgrep -af -- "$tag" >&2 || true
      failures=$((failures + 1))
    fi
  fi
  # Nothing of this case is left for the next one to find.
  kill_ours
  until_true 30 none_left || true
}

# A run left behind would live on until it ends by itself, so a long run's
# processes must be gone well before a run of the same length would end. How
# long that is depends on the machine and its load (some 15 s under Wine here
# for 10000 hours unloaded, 30 s on two busy CPUs), so a run of a tenth of
# that is timed first, on the machine as it is now: the runs of a killed
# sweep must be gone within four times its time, less than half a long run.
# Ended with phus-sim, they go within a second.
ms() { local t=${EPOCHREALTIME/[.,]/}; echo $((t / 1000)); }
start=$(ms)
"$run" "$dir/phus-sim.exe" --seed 1 --hours 1000 </dev/null >/dev/null 2>&1 || true
took=$(($(ms) - start))
long=$(((4 * took + 999) / 1000))
((long >= 5)) || long=5
echo "a run of 1000 hours took $took ms: long runs must be gone within $long s"
# Where no run would end by itself (a play at real speed), or where the fault
# is that new runs go on starting, the bound only turns a hang into a
# failure: it is generous, and PHUS_TEST_TIME_SCALE multiplies it.
generous=$((30 * ${PHUS_TEST_TIME_SCALE:-1}))
killed "a sweep of three long runs" 3 "$long" --seeds 3 --jobs 3 --hours 10000
# Runs of a few milliseconds: most of the sweep's time goes into starting
# their processes, so the kill comes while one is being started. A run ends
# on its own within milliseconds; what must not happen is that anything goes
# on starting them (the sweep's 100000 runs would take hours).
killed "a sweep of many short runs" 1 "$generous" --seeds 100000 --jobs 4 --hours 0.01
killed "a broken house's sweep" 3 "$long" --broken if --seeds 3 --jobs 3 --hours 10000
killed "a broken house's play" 1 "$generous" --broken if --seed 7 --hours 10000 --play --speed 1
((failures == 0))
