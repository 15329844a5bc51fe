#!/usr/bin/env bash
# phus-sim installed into a temporary prefix, as `make install` does it: the
# runners of the broken houses lie in libexec/phus/, and the replay lines
# and the page's "Made by" line they print must name the phus-sim in bin/,
# which a person can run, and each replay line must give the same run again.
# A student's house (--house) is built from what the install holds.
#
#   tests/sim/installed_replay_test.sh BUILD_DIR SOURCE_DIR CXX_COMPILER
set -euo pipefail
build=$1
source_house=$2/parking/PHus.cc
compiler=$3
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
# A student's house, built by the installed phus-sim from what the install
# holds (the compiler's arguments name the prefix, not the build tree), and
# its replay lines naming bin/phus-sim and the house.
mkdir -p "$prefix/student" "$prefix/cache"
# The house to copy is installed too, and is the tree's.
cmp -s "$source_house" "$prefix/share/phus/house/parking/PHus.cc" ||
  fail "the install holds no copy of parking/PHus.cc for a student to start from"
sed 's/  while (biler >= pladser) {/  if (biler >= pladser) {/' "$prefix/share/phus/house/parking/PHus.cc" \
  >"$prefix/student/PHus.cc"
cat >"$prefix/cxx" <<CXX
#!/bin/sh
printf '%s\\n' "\$@" >"\$(dirname "\$0")/cxx-arguments"
exec '$compiler' "\$@"
CXX
chmod +x "$prefix/cxx"
status=0
summary=$(cd / && PATH=/usr/bin:/bin XDG_CACHE_HOME=$prefix/cache CXX=$prefix/cxx \
  "$sim" --house "$prefix/student/PHus.cc" --seeds 200 2>&1) || status=$?
[[ $status -eq 1 ]] || { echo "$summary"; fail "--house with if gave $status, not 1"; }
grep -qx -- "-I$prefix/share/phus/house" "$prefix/cxx-arguments" ||
  fail "the house was not built from the installed headers: $(grep -- -I "$prefix/cxx-arguments")"
grep -qx -- "$prefix/libexec/phus/libsim_app.a" "$prefix/cxx-arguments" ||
  fail "the house was not linked with the installed libraries"
replay=$(sed -n 's/^    replay: //p' <<<"$summary" | head -n 1)
[[ $replay == "$sim --seed "*" --house $prefix/student/PHus.cc --log --threads" ]] ||
  fail "the replay line of --house is '$replay'"
status=0
(cd / && PATH=/usr/bin:/bin XDG_CACHE_HOME=$prefix/cache eval "$replay" >/dev/null 2>&1) || status=$?
[[ $status -eq 1 ]] || fail "the replay '$replay' gave $status, not 1"
echo "installed replay lines, page and --house: ok"
