#!/usr/bin/env bash
# A student turns the `while` of parking/PHus.cc into `if`: the tree still
# configures and builds, the broken house whose change no longer fits is left
# out with one line that names it, phus-sim says it is not in this build, its
# help lists only the houses there, the checker catches the edited house, and
# the suite's guard names the house that no longer fits.
#
#   tests/sim/changed_house_test.sh SOURCE_DIR CXX_COMPILER
#
# Works on a copy of the source tree in a temporary directory; the tree itself
# is not touched.
set -euo pipefail
source_dir=$1
compiler=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "changed_house_test: $*" >&2
  exit 1
}

tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$work" -xf -
house=$work/parking/PHus.cc
grep -q '  while (biler >= pladser) {' "$house" || fail "parking/PHus.cc has no 'while (biler >= pladser)'"
sed -i 's/  while (biler >= pladser) {/  if (biler >= pladser) {/' "$house"

configure=$(cmake -S "$work" -B "$work/build" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" \
  -DPHUS_BUILD_TESTS=OFF 2>&1) || { echo "$configure"; fail "the changed tree does not configure"; }
warnings=$(grep -c "warning" <<<"$configure" || true)
[[ $warnings -eq 1 ]] || { echo "$configure"; fail "$warnings warning lines at configure time, not 1"; }
grep -qx "phus: warning: broken house 'if' left out of this build: parking/PHus.cc no longer holds the text its change replaces .*" \
  <<<"$configure" || { echo "$configure"; fail "the warning line does not name the house 'if' and why"; }

cmake --build "$work/build" -j 4 --target phus phus-sim >"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; fail "the changed tree does not build"; }
sim=$work/build/sim/phus-sim
# A plain configure is a student's: a new warning of their compiler must not
# stop the build (the suite's presets turn warnings into errors).
grep -q -e '-Werror ' -e '-Werror"' -e '/WX' "$work/build/compile_commands.json" &&
  fail "a plain configure turns warnings into errors"
grep -q -e '-Wall' "$work/build/compile_commands.json" || fail "a plain configure shows no warnings"

status=0
said=$("$sim" --broken if --seed 1 2>&1 >/dev/null) || status=$?
[[ $status -eq 2 ]] || fail "--broken if gave status $status, not 2: $said"
grep -q "the broken house 'if' is not in this build: parking/PHus.cc no longer holds" <<<"$said" ||
  fail "--broken if does not say why the house is missing: $said"

help=$("$sim" --help)
grep -q '^                   if  ' <<<"$help" && fail "--help lists the house 'if' that is not there"
grep -q '^                   unlocked ' <<<"$help" || fail "--help does not list the house 'unlocked'"

# The edited house is the real one now, and the checker finds its fault.
status=0
summary=$("$sim" --seeds 200) || status=$?
[[ $status -eq 1 ]] || { echo "$summary"; fail "phus-sim --seeds 200 on the edited house gave $status, not 1"; }

status=0
guard=$(cmake -DHOUSE="$house" -P "$work/sim/broken/CheckFit.cmake" 2>&1) || status=$?
[[ $status -ne 0 ]] || fail "the guard passes a house that the broken house 'if' no longer fits"
grep -q "broken house 'if' no longer fits" <<<"$guard" || fail "the guard does not name 'if': $guard"
# The route where phus-sim --house is not available (Windows): a house of
# one's own named at configure time replaces parking/PHus.cc in the build.
# Here that house is the unchanged one, so the tree's `if` is gone and the
# sweep is clean; a PHus.h beside it replaces ours.
mkdir -p "$work/own" "$work/own-header"
cp "$source_dir/parking/PHus.cc" "$work/own/PHus.cc"
cmake -S "$work" -B "$work/build-own" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" \
  -DPHUS_BUILD_TESTS=OFF -DPHUS_HOUSE_FILE="$work/own/PHus.cc" >"$work/own.log" 2>&1 ||
  { cat "$work/own.log"; fail "PHUS_HOUSE_FILE does not configure"; }
cmake --build "$work/build-own" -j 4 --target phus-sim >>"$work/own.log" 2>&1 ||
  { cat "$work/own.log"; fail "PHUS_HOUSE_FILE does not build"; }
status=0
summary=$("$work/build-own/sim/phus-sim" --seeds 200) || status=$?
[[ $status -eq 0 ]] || { echo "$summary"; fail "PHUS_HOUSE_FILE with the real house gave $status, not 0"; }
cp "$source_dir/parking/PHus.cc" "$work/own-header/PHus.cc"
echo '#error the header beside the house' >"$work/own-header/PHus.h"
cmake -S "$work" -B "$work/build-own" -DPHUS_HOUSE_FILE="$work/own-header/PHus.cc" \
  >"$work/own.log" 2>&1 || { cat "$work/own.log"; fail "PHUS_HOUSE_FILE with a header does not configure"; }
cmake --build "$work/build-own" -j 4 --target phus-sim >>"$work/own.log" 2>&1 &&
  fail "the PHus.h beside PHUS_HOUSE_FILE was not used"
grep -q "the header beside the house" "$work/own.log" || { cat "$work/own.log"; fail "no #error of the header"; }
echo "changed house: builds, 'if' left out and named; PHUS_HOUSE_FILE replaces the house; ok"
