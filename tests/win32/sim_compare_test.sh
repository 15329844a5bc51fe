#!/usr/bin/env bash
# phus-sim.exe under Wine gives the bytes that phus-sim on Linux gives for the
# same command line: the log (with and without the writers), --play through a
# pipe, the summary with its replay lines, the SVG and the page, a sweep's
# summary, and the exit status, refusals included. Run by CTest on the build
# machine, not under Wine.
#   sim_compare_test.sh LINUX_PHUS_SIM WINDOWS_PHUS_SIM_EXE
set -euo pipefail
linux=$(realpath "$1")
windows=$(realpath "$2")
run="$(cd "$(dirname "$0")" && pwd)/wine-run.sh"
if [[ ! -x "$linux" ]]; then
  echo "FAIL: no Linux phus-sim at $linux to compare with (make test-windows builds it)" >&2
  exit 1
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/linux" "$dir/windows"
failures=0

# A replay line names phus-sim as a person can run it from where they are:
# "phus-sim" when its directory is on the search path. Both sides get theirs
# there, so that the lines are the same; Wine maps / to drive Z:.
linux_path="$(dirname "$linux"):$PATH"
windows_path="Z:$(dirname "$windows" | tr / '\\')"

# A word as the command prompt reads it: quoted when it holds a blank or a
# character of cmd's own (a checkout may lie in a folder with a blank).
cmd_word() {
  if [[ -n "$1" && "$1" != *[[:space:]\"\&\|\<\>^%\(\)\!\;,=]* ]]; then
    printf '%s' "$1"
  else
    printf '"%s"' "$1"
  fi
}

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# compare NAME ARGS...: one command line on both sides, each run in a folder
# of its own so that the pictures' file names are the same, with standard
# input at its end. Standard error is Wine's as well as ours, so of it only
# our own lines are compared, with standard output, the files and the status.
compare() {
  local name=$1 status_linux status_windows file
  shift
  status_linux=0
  (cd "$dir/linux" && PATH="$linux_path" "$linux" "$@" </dev/null >stdout 2>stderr) ||
    status_linux=$?
  status_windows=0
  (cd "$dir/windows" && WINEPATH="$windows_path" "$run" "$windows" "$@" </dev/null >stdout \
    2>stderr) || status_windows=$?
  if [[ "$status_linux" != "$status_windows" ]]; then
    fail "$name: exit status $status_windows on Windows, $status_linux on Linux"
  fi
  # Our own lines of standard error (Wine's notes aside): the same words, and
  # the same line ends, as on Linux; unless the case says they differ.
  if [[ "${said_differs:-}" != yes ]]; then
    grep -a '^phus-sim' "$dir/linux/stderr" >"$dir/linux/said" || true
    grep -a '^phus-sim' "$dir/windows/stderr" >"$dir/windows/said" || true
  fi
  for file in stdout said run.svg run.html; do
    [[ -e "$dir/linux/$file" || -e "$dir/windows/$file" ]] || continue
    if ! cmp -s "$dir/linux/$file" "$dir/windows/$file"; then
      fail "$name: $file differs: $(cmp "$dir/linux/$file" "$dir/windows/$file" 2>&1 | head -1)"
    fi
  done
  echo "compared: $name (status $status_linux)"
  last_stdout=$(cat "$dir/linux/stdout")
  rm -f "$dir"/linux/* "$dir"/windows/*
}

# Seeds of both timer kinds (1 ms and 16 ms ticks) and of both calendar
# phases; a short run and a long one.
for seed in 1 2 3 7 42 1000; do
  compare "seed $seed --log" --seed "$seed" --log
  (($(wc -l <<<"$last_stdout") > 1000)) || fail "seed $seed --log: hardly a log"
  compare "seed $seed --log --threads" --seed "$seed" --log --threads
  compare "seed $seed summary" --seed "$seed"
  [[ "$last_stdout" == "phus-sim: 1 run of 1 h, seed $seed"* ]] ||
    fail "seed $seed summary: no summary"
done
compare "seed 5 --hours 0.25 --svg --html" --seed 5 --hours 0.25 --svg run.svg --html run.html
compare "seed 9 --hours 3 --log --threads --svg" --seed 9 --hours 3 --log --threads --svg run.svg
# Through a pipe --play writes the bytes of --log, at its pace.
compare "seed 4 --play" --seed 4 --hours 0.05 --play --speed 100000
# --help is Linux's but for what --house does on Windows: phus-sim.exe
# builds no house, and says where to check one.
without_house() {
  awk '/^  --house /{skip=1; next} skip && substr($0, 1, 17) ~ /^ +$/{next} {skip=0; print}' "$1"
}
status=0
PATH="$linux_path" "$linux" --help >"$dir/linux/help" 2>/dev/null || status=$?
WINEPATH="$windows_path" "$run" "$windows" --help </dev/null >"$dir/windows/help" 2>/dev/null ||
  status=$((status + $?))
if [[ "$status" != 0 ]] || ! cmp -s <(without_house "$dir/linux/help") \
  <(without_house "$dir/windows/help"); then
  fail "--help: status $status, or it differs from Linux's beyond --house"
fi
grep -A3 -- '^  --house FILE' "$dir/windows/help" | tr -s ' \n' ' ' |
  grep -qF 'not on Windows: phus-sim.exe builds no house. Check your own version of parking/PHus.cc with the Linux build of phus in WSL' ||
  fail "--help on Windows does not say what --house does there: $(grep -A3 -- '--house FILE' "$dir/windows/help")"
rm -f "$dir"/linux/* "$dir"/windows/*
echo "compared: --help"
compare "--version" --version
# A broken house runs in its own executable, handed the command line; its
# violations come with replay lines.
compare "seed 2 --broken unlocked --log --threads" --seed 2 --broken unlocked --log --threads
compare "seed 3 --broken if --svg" --seed 3 --broken if --hours 0.5 --svg run.svg
compare "seed 100 --broken unlocked summary" --seed 100 --broken unlocked --hours 0.5
[[ "$last_stdout" == *"replay: phus-sim --seed 100 --hours 0.5 --broken unlocked --log --threads"* ]] ||
  fail "seed 100 --broken unlocked: no replay line"
# What is refused is refused alike.
compare "unknown option" --seed 1 --frobnicate
compare "unknown house" --broken nosuch --seed 1
compare "--svg into a missing folder" --seed 1 --svg no/such/run.svg
# Only Windows has that argument: there a run's process that gets no settings
# ends in silence, since nobody waits for it.
said_differs=yes compare "the run's own argument, typed" --serve-run

# The hand-over to a broken house passes each argument on whole: blanks,
# backslashes before a quote and at the end, and a quote (which no Windows
# file name may hold, so that phus-sim.exe names the file it cannot write
# where Linux writes it).
mkdir -p "$dir/windows/sub dir"
status=0
(cd "$dir/windows" && "$run" "$windows" --seed 3 --broken if --hours 0.1 --svg 'sub dir\x y.svg' \
  </dev/null >/dev/null 2>&1) || status=$?
[[ "$status" == 0 && -s "$dir/windows/sub dir/x y.svg" ]] ||
  fail "hand-over: no picture at a path with blanks and a backslash (status $status)"
status=0
(cd "$dir/windows" && "$run" "$windows" --seed 3 --broken if --hours 0.1 --svg 'a\"b c\' \
  </dev/null >/dev/null 2>"$dir/windows/stderr") || status=$?
if [[ "$status" != 3 ]] || ! grep -qF 'cannot write a\"b c\' "$dir/windows/stderr"; then
  fail "hand-over: an argument with a quote arrived changed (status $status): $(tr -d '\r' <"$dir/windows/stderr" | grep phus-sim)"
fi
rm -rf "$dir"/windows/* "$dir"/linux/*
echo "checked: the hand-over's arguments"

# Away from the search path a replay line gives the full path, in the form
# of each system: a Windows path to phus-sim.exe beside the house's runner.
status=0
WINEPATH= "$run" "$windows" --seed 100 --broken unlocked --hours 0.5 </dev/null \
  >"$dir/windows/stdout" 2>/dev/null || status=$?
replay=$(grep -m1 -- 'replay: ' "$dir/windows/stdout" || true)
expected="replay: $(cmd_word "Z:$(dirname "$windows" | tr / '\\')\\phus-sim.exe") --seed 100 --hours 0.5"
if [[ "$status" != 1 || "$replay" != *"$expected"* ]]; then
  fail "replay line away from the path: status $status, line '$replay', wanted '$expected'"
fi
echo "checked: replay line away from the path"

# A folder whose name lies outside the ANSI code page (Ł, ó, ź are not in
# Windows-1252), and file names that do too: phus-sim.exe finds its runner
# there, writes the files under the names it was given, and its replay line
# and page name the folder as it is, in UTF-8. The replay line runs as it
# stands. (Wine's cmd reads a command line in the ANSI code page, so the
# line is run by its words here, not pasted into cmd.)
foreign="$dir/windows/Øvelser Łódź"
mkdir "$foreign"
cp "$windows" "$(dirname "$windows")"/phus-sim-broken-if.exe "$foreign/"
status=0
(cd "$foreign" && WINEPATH= "$run" "$foreign/phus-sim.exe" --seed 15 --broken if --svg 'łódź.svg' \
  --html 'side ø.html' </dev/null >stdout 2>/dev/null) || status=$?
windows_foreign="Z:$(echo "$foreign" | tr / '\\')"
[[ "$status" == 1 && -s "$foreign/łódź.svg" && -s "$foreign/side ø.html" ]] ||
  fail "a folder outside the ANSI code page: status $status, files: $(ls "$foreign" | tr '\n' ' ')"
grep -qF 'Øvelser Łódź\\phus-sim.exe' "$foreign/side ø.html" ||
  fail "the page does not name the folder as it is"
status=0
(cd "$foreign" && WINEPATH= "$run" "$foreign/phus-sim.exe" --seeds 16 --broken if </dev/null \
  >sweep 2>/dev/null) || status=$?
replay=$(grep -m1 -- 'replay: ' "$foreign/sweep" | sed 's/^ *replay: //' || true)
expected="\"$windows_foreign\\phus-sim.exe\" --seed 15 --broken if --log --threads"
if [[ "$status" != 1 || "$replay" != "$expected" ]]; then
  fail "replay line from a folder outside the ANSI code page: '$replay', wanted '$expected'"
else
  # The line's first word, a Windows path, as Linux names it; then the rest.
  program=$(echo "${replay%%\" *}" | sed -e 's/^"Z://' -e 's|\\|/|g')
  read -r -a words <<<"${replay#*\" }"
  status=0
  "$run" "$program" "${words[@]}" </dev/null >"$foreign/replayed" 2>/dev/null || status=$?
  PATH="$linux_path" "$linux" --seed 15 --broken if --log --threads </dev/null \
    >"$dir/linux/replayed" 2>/dev/null || true
  [[ "$status" == 1 ]] && cmp -s "$foreign/replayed" "$dir/linux/replayed" ||
    fail "the replay line from a folder outside the ANSI code page: status $status, log differs"
fi
rm -rf "$foreign" "$dir"/linux/*
echo "checked: a folder and file names outside the ANSI code page"

# A sweep: each run a process of its own on Windows, forked on Linux; the
# same summary but for the jobs and the wall time on its first line.
sweep() {
  local name=$1 status_linux=0 status_windows=0
  shift
  PATH="$linux_path" "$linux" "$@" 2>/dev/null </dev/null >"$dir/linux/sweep" || status_linux=$?
  WINEPATH="$windows_path" "$run" "$windows" "$@" 2>/dev/null </dev/null \
    >"$dir/windows/sweep" || status_windows=$?
  sed -i -E '1s/, [0-9]+ jobs?, [0-9.]+ s$//' "$dir/linux/sweep" "$dir/windows/sweep"
  if [[ ! -s "$dir/linux/sweep" ]] || ! cmp -s "$dir/linux/sweep" "$dir/windows/sweep"; then
    fail "$name: the summaries differ"
    diff "$dir/linux/sweep" "$dir/windows/sweep" | head -5 >&2
  fi
  if [[ "$status_linux" != "$status_windows" ]]; then
    fail "$name: exit status $status_windows on Windows, $status_linux on Linux"
  fi
  echo "compared: $name (status $status_linux)"
}
sweep "--seeds 40 --jobs 3" --seeds 40 --jobs 3
sweep "--seeds 12 --first 100 --hours 0.5 --broken unlocked" --seeds 12 --first 100 --hours 0.5 \
  --broken unlocked

if ((failures > 0)); then
  echo "$failures comparisons failed" >&2
  exit 1
fi
echo "phus-sim.exe matches phus-sim"
