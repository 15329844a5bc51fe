#!/usr/bin/env bash
# Every phus-sim command that docs/teaching.md quotes runs as it stands
# (status 0, or 1 where the run it shows has a violation), and the lines the
# notes name are the lines these runs give.
#
#   tests/docs/teaching_test.sh PHUS_SIM DOC
set -euo pipefail
sim=$(realpath "$1")
doc=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() {
  echo "teaching_test: $*" >&2
  exit 1
}

# The commands: each indented line that begins with phus-sim, and each
# `phus-sim ...` in the text, whose words a line break may split.
mapfile -t commands < <(
  sed -n 's/^    \(phus-sim [^#]*\).*$/\1/p' "$doc" | sed 's/ *$//'
  tr '\n' ' ' <"$doc" | grep -o '`phus-sim [^`]*`' | tr -d '`' | tr -s ' '
)
[[ ${#commands[@]} -ge 8 ]] || fail "found only ${#commands[@]} commands in $doc"

run() {
  # A play is shown at a teaching pace; here it runs at once.
  local command=$1
  if [[ $command == *--play* ]]; then
    command="${command//--speed 60/} --speed 1000000000"
  fi
  status=0
  output=$(PHUS_SIM=$sim bash -c 'phus-sim() { "$PHUS_SIM" "$@"; }; '"$command" 2>&1) || status=$?
}
for command in "${commands[@]}"; do
  # A class's check needs the students' folders and a compiler; the suite's
  # sim.ClassTest runs that command on a class of its own.
  [[ $command == *--class* ]] && continue
  # A form with a placeholder ("--house FILE ...") names the options; it is
  # not a command to run.
  [[ $command == *...* ]] && continue
  run "$command"
  [[ $status -le 1 ]] || { echo "$output" | tail -n 20; fail "'$command' ended with status $status"; }
done

# Section 2: ind2 first waits on line 635.
first_wait=$("$sim" --seed 30 --log --threads 2>/dev/null | grep -an 'venter' | head -n 1)
[[ $first_wait == "635:[ind2] "* ]] || fail "the first wait of seed 30 is '$first_wait', not ind2's on line 635"
grep -q 'line 635 of `phus-sim --seed' "$doc" || fail "the notes no longer name line 635"

# Section 3: the story the notes tell, line by line.
story=$("$sim" --broken if --seed 15 || true)
for line in 4155 4168 4170 4172; do
  grep -q "line $line" <<<"$story" || fail "--broken if --seed 15 names no line $line"
done

# Section 4: the projected lines hold the log alone, the last with biler= 0.
shown=$(PHUS_SIM=$sim bash -c 'phus-sim() { "$PHUS_SIM" "$@"; }; '"$(grep -m1 '^    phus-sim --broken unlocked' "$doc")" 2>&1)
[[ $(wc -l <<<"$shown") -eq 6 ]] || fail "section 4 shows not 6 lines: $shown"
grep -q '^phus-sim' <<<"$shown" && fail "section 4 shows the checker's words among the log's: $shown"
[[ $(tail -n 1 <<<"$shown") == *"biler= 0 pladser 10" ]] || fail "section 4's last line: $shown"

# The pages the notes make are there, and phus-sim said where.
for page in real.html if.html; do
  [[ -s $page ]] || fail "no $page written"
done
said=$("$sim" --seed 30 --html real.html 2>&1 >/dev/null)
[[ $said == "phus-sim: wrote real.html, the page of seed 30 (open it in a browser)" ]] || fail "--html said '$said'"
echo "the ${#commands[@]} commands of the class notes run as written"
