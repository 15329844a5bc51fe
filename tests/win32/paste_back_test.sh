#!/usr/bin/env bash
# A replay line as a person meets it: phus-sim.exe run in cmd from a folder
# named "Mine Øvelser", at code page 850 and at 65001, on a real console that
# Wine draws on a tmux pane. The line is read from the screen, not from a
# file, pasted back into cmd, and must run: the broken house's run again,
# with its status 1. Run by CTest on the build machine, not under Wine.
#   paste_back_test.sh PHUS_SIM_EXE CONSOLE_HOST_EXE
set -euo pipefail
sim_dir=$(dirname "$(realpath "$1")")
host=$(realpath "$2")
run="$(cd "$(dirname "$0")" && pwd)/wine-run.sh"
dir=$(mktemp -d /tmp/phus-paste-XXXXXX)
session="phus-paste-$$"
# tmux's own server, in the test's folder, so that no other session sees it.
tmuxes() { tmux -S "$dir/tmux" "$@"; }
trap 'tmuxes kill-server 2>/dev/null || true; rm -rf "$dir"' EXIT
folder="$dir/Mine Øvelser"
mkdir "$folder"
cp "$sim_dir/phus-sim.exe" "$sim_dir/phus-sim-broken-if.exe" "$folder/"

screen() { tmuxes capture-pane -p -J -S -200 -t "$session"; }
# wait_for TEXT SECONDS: until TEXT shows on the screen.
wait_for() {
  local text=$1 seconds=$2 end=$((SECONDS + $2))
  until screen | grep -qF -- "$text"; do
    if ((SECONDS >= end)); then
      echo "FAIL: no '$text' on the screen within $seconds s:" >&2
      screen >&2
      return 1
    fi
    sleep 0.2
  done
}
type_line() { tmuxes send-keys -t "$session" -l -- "$1"; tmuxes send-keys -t "$session" Enter; }

# cmd on a console at each code page: console_host sets the console's code
# pages (Wine's chcp does not) and runs cmd on it, and says at the end which
# code page the console had then. PATH without phus-sim's folder: the replay
# line names it in full.
failures=0
for page in 850 65001; do
  tmuxes new-session -d -s "$session" -x 240 -y 60 -c "$folder" \
    "env WINEPATH= '$run' '$host' --code-page $page 'C:\windows\system32\cmd.exe'; sleep 600"
  wait_for 'velser>' 60
  type_line "phus-sim.exe --seeds 16 --broken if"
  wait_for 'replay: ' 120
  line=$(screen | grep -F 'replay: ' | tail -n 1 | sed 's/^ *replay: //')
  tmuxes clear-history -t "$session"
  if [[ "$line" != *'Mine Øvelser\phus-sim.exe" --seed 15 '* ]]; then
    echo "FAIL: at $page the screen shows the replay line as: $line" >&2
    failures=$((failures + 1))
  else
    type_line "$line"
    type_line "echo pasted-status-%errorlevel%"
    type_line "exit"
    if ! wait_for "console_host: status 0 code page $page" 120 ||
      ! screen | grep -qF "pasted-status-1"; then
      echo "FAIL: at $page the pasted line did not run as the replay:" >&2
      screen | tail -n 20 >&2
      failures=$((failures + 1))
    elif screen | grep -q "recognize"; then
      echo "FAIL: at $page cmd did not run the pasted line:" >&2
      screen >&2
      failures=$((failures + 1))
    else
      echo "ok: at $page the replay line on the screen pastes back and runs"
    fi
  fi
  tmuxes kill-session -t "$session" 2>/dev/null || true
done
((failures == 0))
