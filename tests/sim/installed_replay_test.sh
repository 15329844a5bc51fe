#!/usr/bin/env bash
# phus-sim installed into a temporary prefix, as `make install` does it: the
# runners of the broken houses lie in libexec/phus/, and the replay lines
# and the page's "Made by" line they print must name the phus-sim in bin/,
# which a person can run, and each replay line must give the same run again.
#
#   tests/sim/installed_replay_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

fail() {
  echo "installed_replay_test: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >/dev/null
sim=$prefix/bin/phus-sim
[[ -x $sim ]] || fail "no $sim after the install"

# Off PATH the replay names bin/phus-sim by its full path; on PATH, by name.
for path_case in off on; do
  path=/usr/bin:/bin
  expected=$sim
  if [[ $path_case == on ]]; then
    path=$prefix/bin:$path
    expected=phus-sim
  fi
  status=0
  summary=$(cd / && PATH=$path "$sim" --broken if --seeds 200 2>&1) || status=$?
  [[ $status -eq 1 ]] || { echo "$summary"; fail "PATH $path_case: --broken if --seeds 200 gave $status, not 1"; }
  replay=$(sed -n 's/^    replay: //p' <<<"$summary" | head -n 1)
  [[ $replay == "$expected --seed "* ]] ||
    fail "PATH $path_case: the replay line names '${replay%% *}', not $expected: $replay"
  status=0
  again=$(cd / && PATH=$path eval "$replay" 2>&1 >/dev/null) || status=$?
  [[ $status -eq 1 ]] || fail "PATH $path_case: the replay '$replay' gave $status, not 1: $again"
  grep -q "^phus-sim: violation at " <<<"$again" || fail "the replay '$replay' shows no violation"
done

# The page of a broken house's run says which command made it.
seed=$(sed -n 's/^  seed \([0-9]*\): .*/\1/p' <<<"$summary" | head -n 1)
page=$prefix/run.html
(cd / && PATH=/usr/bin:/bin "$sim" --broken if --seed "$seed" --html "$page" >/dev/null) || true
grep -q "$sim --seed $seed --broken if --html" "$page" ||
  fail "the page does not name $sim: $(grep -o 'libexec[^<]*' "$page" | head -n 1)"
grep -q "libexec/phus/phus-sim" "$page" && fail "the page names a phus-sim in libexec"
echo "installed replay lines and page: ok"
