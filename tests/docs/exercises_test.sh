#!/usr/bin/env bash
# What docs/exercises.md and docs/solutions.md say each house of exercises 3
# to 5, 7 and 8 gives: the changes made as the exercises describe them, each
# house checked by phus-sim --house with the status its answer names and,
# where the answer quotes phus-sim, the words it quotes.
#
#   tests/docs/exercises_test.sh PHUS_SIM SOURCE_DIR
set -euo pipefail
sim=$1
source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME=$work/cache
house=$source_dir/parking/PHus.cc

fail() {
  echo "exercises_test: $*" >&2
  exit 1
}

# edit FILE FROM TO: FROM, which must be there, replaced by TO.
edit() {
  grep -qF -- "$2" "$1" || fail "the house has no '$2' for $(basename "$1")"
  local text
  text=$(<"$1")
  printf '%s\n' "${text/"$2"/"$3"}" >"$1"
}

cp "$house" "$work/in.cc"
edit "$work/in.cc" '  while (biler >= pladser) {' '  if (biler >= pladser) {'
cp "$house" "$work/out.cc"
edit "$work/out.cc" '  while (biler <= 0) {' '  if (biler <= 0) {'
cp "$house" "$work/late.cc"
edit "$work/late.cc" $'  ++biler;\n  std::cout << "Bil koert ind' $'  ++biler;\n  unlock();\n  std::cout << "Bil koert ind'
edit "$work/late.cc" $'  tomt = 0;\n  unlock();' '  tomt = 0;'
mkdir "$work/mine"
cp "$house" "$source_dir/parking/PHus.h" "$work/mine/"
edit "$work/mine/PHus.cc" '  ++biler;' $'  ++biler;\n  ++indkoerte;'
edit "$work/mine/PHus.h" '  int32_t biler GUARDED_BY(this) = 0;' \
  $'  int32_t biler GUARDED_BY(this) = 0;\n  int64_t indkoerte GUARDED_BY(this) = 0;  // every car that has driven in'

cp "$house" "$work/hold.cc"
edit "$work/hold.cc" $'    std::cout << kFuldVenter;\n    unlock();\n' $'    std::cout << kFuldVenter;\n'
edit "$work/hold.cc" $'    }\n    lock(platform::INFINITE);\n  }\n  ++biler;' $'    }\n  }\n  ++biler;'
cp "$house" "$work/keep.cc"
edit "$work/keep.cc" $'    fuld = 1;\n' $'    fuld = 1;\n    return;\n'

# exercise, file, seeds, status the answer names, words it quotes (or -)
while read -r exercise file seeds expected words; do
  status=0
  output=$("$sim" --house "$work/$file" --seeds "$seeds" 2>&1) || status=$?
  [[ $status -eq $expected ]] ||
    { echo "$output" | tail -n 20; fail "exercise $exercise: $file gave status $status, not $expected"; }
  [[ $words == - || $output == *"$words"* ]] ||
    { echo "$output" | tail -n 20; fail "exercise $exercise: $file does not say '$words'"; }
done <<'CASES'
3 in.cc 200 1 -
3 out.cc 500 0 -
4 late.cc 200 1 -
5 mine/PHus.cc 500 0 -
7 hold.cc 20 1 violations     18 in 18 runs
7 hold.cc 20 1 sleeps 10 ms while it holds the mutex, which it took at line
8 keep.cc 20 1 returned from bilKoererInd still owning the mutex: it took it 1 time and gave it back 0 times
CASES
echo "exercises 3 to 5, 7 and 8 give what their answers say"
