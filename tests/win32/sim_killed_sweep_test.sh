#!/usr/bin/env bash
# A phus-sim.exe killed with kill -9 from the Linux side in the middle of a
# sweep leaves none of its runs' processes behind: they end with it, not when
# their long runs would. Run by CTest on the build machine, not under Wine.
#   sim_killed_sweep_test.sh PHUS_SIM_EXE
set -euo pipefail
run="$(cd "$(dirname "$0")" && pwd)/wine-run.sh"
dir=$(mktemp -d)
trap 'kill -9 "${sweep:-}" 2>/dev/null || true; wait 2>/dev/null; rm -rf "$dir"' EXIT
# A copy of its own, so that its runs' processes, which are this executable
# started anew, are told from those of any other test by their path.
exe="phus-sim-killed-$$.exe"
cp "$1" "$dir/$exe"
runs() { pgrep -f -- "$exe --serve-run" | wc -l; }

# Each run of 10000 virtual hours takes some 15 s under Wine here; ended with
# the sweep, the runs go within a second. The wait below is far shorter than
# a run and far longer than that.
"$run" "$dir/$exe" --seeds 3 --jobs 3 --hours 10000 </dev/null >/dev/null 2>&1 &
sweep=$!
for _ in $(seq 100); do
  (($(runs) == 3)) && break
  sleep 0.2
done
if (($(runs) != 3)); then
  echo "FAIL: the sweep did not start its three runs ($(runs) seen)" >&2
  exit 1
fi
# The Windows process itself, not Wine's launcher in front of it.
parent=$(pgrep -f -- "$exe --seeds 3" | head -1)
kill -9 "$parent"
for _ in $(seq 25); do
  (($(runs) == 0)) && break
  sleep 0.2
done
if (($(runs) != 0)); then
  echo "FAIL: $(runs) runs of the killed sweep still run 5 s after it" >&2
  pkill -9 -f -- "$exe" || true
  exit 1
fi
echo "ok: the killed sweep's runs ended with it"
