#!/usr/bin/env bash
# The Windows ZIP as a user gets it: made by CPack from this build, unpacked
# in a folder of its own, far from the build tree, with what its README
# promises in it; phus.exe, phus-sim.exe (a broken house too, whose runner
# lies beside it) and phus-logcheck.exe run from there. Run by CTest on the
# build machine, not under Wine.
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
run="$(cd "$(dirname "$0")" && pwd)/wine-run.sh"
dir=$(mktemp -d /tmp/phus-zip-XXXXXX)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cpack -G ZIP --config "$build/CPackConfig.cmake" -B "$dir/made" >"$dir/cpack.log" 2>&1 ||
  { cat "$dir/cpack.log" >&2; echo "FAIL: cpack" >&2; exit 1; }
zip=$(ls "$dir"/made/phus-*.zip)
mkdir "$dir/unpacked"
(cd "$dir/unpacked" && unzip -q "$zip")
top=$(ls -d "$dir"/unpacked/phus-*)
for file in phus.exe phus-sim.exe phus-sim-broken-if.exe phus-logcheck.exe README.txt LICENSE.txt \
  Kommandoprompt.cmd course/lesson.md course/exercises.md course/teaching.md course/phus-sim.md; do
  [[ -f "$top/$file" ]] || fail "the ZIP holds no $file"
done
# The browser's page, when this build was given one (make package-windows).
page=$(sed -n 's/^PHUS_WEB_PAGE:FILEPATH=//p' "$build/CMakeCache.txt")
[[ -z "$page" || -s "$top/phus-sim.html" ]] || fail "the ZIP holds no phus-sim.html"
grep -q 'chcp 1252' "$top/README.txt" || fail "the README does not say how to see the o-slash"
# Shown with type at code page 850, as at any: ASCII alone.
! LC_ALL=C grep -q '[^ -~]' <(tr -d '\n' <"$top/README.txt") || fail "README.txt is not ASCII"
grep -qF 'Windows protected your PC' "$top/README.txt" || fail "README.txt says nothing of SmartScreen"
grep -qF '.\phus.exe' "$top/README.txt" || fail "README.txt gives no PowerShell spelling"
grep -q '^MIT' "$top/LICENSE.txt" || fail "LICENSE.txt is not the licence"

cd "$top"
# Kommandoprompt.cmd, double-clicked, opens cmd in its own folder with a
# greeting; started here from elsewhere, with "cd" and "exit" typed.
status=0
(cd / && printf 'cd\r\nexit\r\n' | "$run" cmd /c "$(echo "Z:$top/Kommandoprompt.cmd" | tr / '\\')" \
  >"$dir/prompt" 2>/dev/null) || status=$?
# cmd's prompt stands before what cd says.
tr -d '\r' <"$dir/prompt" | sed 's/^.*>//' | grep -qxF "Z:$(echo "$top" | tr / '\\')" &&
  grep -qF 'type  phus.exe  and press Enter' "$dir/prompt" ||
  fail "Kommandoprompt.cmd: status $status, it showed: $(cat "$dir/prompt")"
# Standard input at its end: every prompt returns at once and the run ends.
status=0
"$run" ./phus.exe </dev/null >"$dir/log" 2>/dev/null || status=$?
head -c 60 "$dir/log" | grep -q "^test" && tail -n 1 "$dir/log" | grep -q 'tast et tegn og retur' &&
  [[ $status == 0 ]] || fail "phus.exe from the ZIP: status $status, log: $(head -c 200 "$dir/log")"
# A full disk: the status and a line on standard error say the log is lost.
status=0
"$run" ./phus.exe </dev/null >/dev/full 2>"$dir/said" || status=$?
[[ $status == 1 ]] && grep -q "^phus: cannot write the log to standard output" "$dir/said" ||
  fail "phus.exe on a full disk: status $status, said: $(cat "$dir/said")"
status=0
"$run" ./phus-logcheck.exe "$(echo "Z:$dir/log" | tr / '\\')" >"$dir/checked" 2>/dev/null ||
  status=$?
[[ $status == 0 ]] || fail "phus-logcheck.exe from the ZIP: status $status: $(cat "$dir/checked")"
# The same log as PowerShell 5.1's > saves it (read at code page 850, written
# as UTF-16 with CR LF), in a folder whose name lies outside the ANSI code
# page; and with CR LF on standard input, which is read as bytes.
foreign="$dir/Łódź 東京"
mkdir "$foreign"
python3 -c 'import sys; data = open(sys.argv[1], "rb").read().replace(b"\n", b"\r\n")
open(sys.argv[2], "wb").write(data.decode("cp850").encode("utf-16"))' "$dir/log" "$foreign/run ø.log"
status=0
"$run" ./phus-logcheck.exe "$(echo "Z:$foreign/run ø.log" | tr / '\\')" >"$dir/checked" \
  2>"$dir/said" || status=$?
[[ $status == 0 ]] && grep -q "read .* as saved anew (UTF-16, CR LF line ends)" "$dir/said" ||
  fail "phus-logcheck.exe on PowerShell's UTF-16 in a folder outside the ANSI code page:" \
    "status $status: $(cat "$dir/checked" "$dir/said")"
status=0
sed 's/$/\r/' "$dir/log" | "$run" ./phus-logcheck.exe >"$dir/checked" 2>/dev/null || status=$?
[[ $status == 0 ]] || fail "phus-logcheck.exe on CR LF from standard input: status $status: $(cat "$dir/checked")"
status=0
"$run" ./phus-sim.exe --seed 7 --hours 0.1 </dev/null >"$dir/sim" 2>/dev/null || status=$?
[[ $status == 0 ]] && grep -q '^violations     0' "$dir/sim" ||
  fail "phus-sim.exe from the ZIP: status $status: $(head -3 "$dir/sim")"
# Seed 15 of the "if" house breaks it within the hour: status 1, a violation.
status=0
"$run" ./phus-sim.exe --seed 15 --broken if </dev/null >"$dir/broken" 2>/dev/null || status=$?
[[ $status == 1 ]] && grep -q 'house: if' "$dir/broken" ||
  fail "phus-sim.exe --broken if from the ZIP: status $status: $(head -3 "$dir/broken")"
((failures == 0)) && echo "ok: the ZIP unpacks and its programs run from its folder"
((failures == 0))
