#!/usr/bin/env bash
# A phus-sim.exe killed with kill -9 from the Linux side leaves none of the
# processes it started behind: its runs, while they run and while they are
# being started, and a broken house's executable with its runs. They end
# with it, not when their runs would. Run by CTest on the build machine, not
# under Wine.
#   sim_killed_sweep_test.sh PHUS_SIM_EXE
set -euo pipefail
run="$(cd "$(dirname "$0")" && pwd)/wine-run.sh"
source_dir=$(dirname "$1")
# A folder of its own, whose name tells this test's Windows processes from
# any other test's: each process's command line begins with its path.
dir=$(mktemp -d /tmp/phus-killed-XXXXXX)
tag=$(basename "$dir")
trap 'pkill -9 -f -- "$tag" 2>/dev/null || true; wait 2>/dev/null; rm -rf "$dir"' EXIT
cp "$source_dir/phus-sim.exe" "$source_dir/phus-sim-broken-if.exe" "$dir/"
failures=0

# Windows processes of this test (not Wine's launcher in front of them).
windows_processes() { pgrep -f -- "^[A-Z]:.*$tag.*$1" | wc -l; }

# killed NAME WANT ARGS...: starts phus-sim.exe ARGS, waits until WANT of its
# runs' processes are there, kills phus-sim.exe itself, and expects every
# process of this test gone within 5 s.
killed() {
  local name=$1 want=$2 parent
  shift 2
  "$run" "$dir/phus-sim.exe" "$@" </dev/null >/dev/null 2>&1 &
  for _ in $(seq 100); do
    (($(windows_processes --serve-run) >= want)) && break
    sleep 0.2
  done
  if (($(windows_processes --serve-run) < want)); then
    echo "FAIL: $name: fewer than $want runs started" >&2
    failures=$((failures + 1))
    return
  fi
  parent=$(pgrep -f -- "^[A-Z]:.*$tag.*phus-sim\.exe --" | head -1)
  kill -9 "$parent"
  for _ in $(seq 25); do
    (($(windows_processes "") == 0)) && break
    sleep 0.2
  done
  if (($(windows_processes "") != 0)); then
    echo "FAIL: $name: still running 5 s after phus-sim.exe was killed:" >&2
    pgrep -af -- "^[A-Z]:.*$tag" >&2 || true
    pkill -9 -f -- "$tag" || true
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
  wait 2>/dev/null || true
}

# Each run of 10000 virtual hours takes some 15 s under Wine here; ended with
# phus-sim, the processes go within a second. The 5 s are far shorter than a
# run and far longer than that.
killed "a sweep of three long runs" 3 --seeds 3 --jobs 3 --hours 10000
# Runs of a few milliseconds: most of the sweep's time goes into starting
# their processes, so the kill comes while one is being started.
killed "a sweep of many short runs" 1 --seeds 100000 --jobs 4 --hours 0.01
killed "a broken house's sweep" 3 --broken if --seeds 3 --jobs 3 --hours 10000
killed "a broken house's play" 1 --broken if --seed 7 --hours 10000 --play --speed 1
((failures == 0))
