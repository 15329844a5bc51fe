#!/usr/bin/env bash
# Checks what a user gets: the release build installed into a temporary
# prefix, and the Debian package installed with dpkg and removed again. Each
# installed program is started as a user would start it.
#
#   packaging/check.sh
#
# Run from anywhere; needs root for the dpkg step, lintian and man-db
# (mandoc, when present, also lints the manual pages).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

fail() {
  echo "packaging/check.sh: $*" >&2
  exit 1
}

prefix=$(mktemp -d)
installed_package=no
cleanup() {
  rm -rf "$prefix"
  if [[ $installed_package == yes ]]; then
    dpkg -r phus >/dev/null || true
  fi
}
trap cleanup EXIT

# phus answers all three prompts at once when its input is at its end, and
# ends with 0 once its cars' pauses have run out.
check_phus() {
  local phus=$1 output status=0
  output=$("$phus" </dev/null) || status=$?
  [[ $status -eq 0 ]] || fail "$phus </dev/null exited with $status"
  [[ ${output%%$'\n'*} == test ]] || fail "$phus: first line is '${output%%$'\n'*}', not 'test'"
}

# The checker takes a real run's log, written to a file as the manual says,
# and finds a broken one out.
check_logcheck() {
  local phus=$1 logcheck=$2 log status=0
  log=$(mktemp)
  "$phus" </dev/null >"$log" || fail "$phus </dev/null >$log exited with $?"
  "$logcheck" "$log" >/dev/null || fail "$logcheck finds fault with a real run's log"
  printf 'Bil koert ind nu - der er nu 11 biler\n' >>"$log"
  "$logcheck" "$log" >/dev/null || status=$?
  rm -f "$log"
  [[ $status -eq 1 ]] || fail "$logcheck passes a log with 11 cars in 10 places (status $status)"
}

# The real house checks clean, and a broken one is found out: that needs the
# runner of the broken house, which phus-sim looks for where it is installed.
check_sim() {
  local sim=$1 status=0
  "$sim" --seed 7 >/dev/null || fail "$sim --seed 7 exited with $?"
  "$sim" --seeds 20 --broken if >/dev/null || status=$?
  [[ $status -eq 1 ]] || fail "$sim --seeds 20 --broken if exited with $status, not 1 (a violation)"
  # A student's copy of the house with `if` for `while`, built by phus-sim
  # from what is installed, caught; an unchanged copy checks clean.
  local work
  work=$(mktemp -d)
  cp parking/PHus.cc "$work/same.cc"
  sed 's/  while (biler >= pladser) {/  if (biler >= pladser) {/' parking/PHus.cc >"$work/if.cc"
  status=0
  XDG_CACHE_HOME=$work/cache "$sim" --house "$work/if.cc" --seeds 200 >/dev/null 2>&1 || status=$?
  [[ $status -eq 1 ]] || { rm -rf "$work"; fail "$sim --house with if exited with $status, not 1"; }
  status=0
  XDG_CACHE_HOME=$work/cache "$sim" --house "$work/same.cc" --seeds 50 >/dev/null 2>&1 || status=$?
  rm -rf "$work"
  [[ $status -eq 0 ]] || fail "$sim --house with an unchanged house exited with $status, not 0"
}

# The README's links to the pages of docs/ lead where they lead in the tree:
# each page of the tree it links to is installed beside it.
check_docs() {
  local docdir=$1 target
  [[ -f $docdir/docs/log.md ]] || fail "$docdir/docs/log.md is not installed"
  while read -r target; do
    [[ ! -f $root/$target || -f $docdir/$target ]] ||
      fail "the installed README links to $target, which is not installed"
  done < <(grep -o '](docs/[^)#]*' "$docdir/README.md" | cut -c3- | sort -u)
}

# The course where it is installed: the broken houses to read beside the real
# one, and the class notes' commands run as written with the installed phus-sim.
check_course() {
  local top=$1 house
  for house in if unlocked; do
    grep -q "the house broken on" "$top/share/phus/broken/PHus-$house.cc" ||
      fail "the broken house '$house' is not installed under $top to read"
  done
  tests/docs/teaching_test.sh "$top/bin/phus-sim" "$top/share/doc/phus/docs/teaching.md" ||
    fail "the class notes installed under $top do not run as written"
}

check_man() {
  local manpath=$1 page
  for page in phus phus-sim phus-logcheck; do
    [[ $(MANPATH=$manpath man -w "$page") == "$manpath"/man1/"$page".1.gz ]] ||
      fail "man -w $page does not find the installed page under $manpath"
    MANPATH=$manpath MANWIDTH=80 man "$page" 2>&1 >/dev/null | grep . &&
      fail "man $page warns (above)"
    MANWIDTH=80 man -l "$manpath/man1/$page.1.gz" | grep -q '^NAME' ||
      fail "man -l $page.1.gz shows no NAME section"
    lexgrog "$manpath/man1/$page.1.gz" >/dev/null || fail "lexgrog cannot read $page.1.gz"
  done
}

echo "--- make install PREFIX=$prefix"
make install PREFIX="$prefix" >/dev/null
for file in bin/phus bin/phus-sim bin/phus-logcheck share/man/man1/phus.1.gz \
  share/man/man1/phus-sim.1.gz share/man/man1/phus-logcheck.1.gz share/doc/phus/README.md \
  share/doc/phus/copyright; do
  [[ -f $prefix/$file ]] || fail "make install did not install $file"
done
check_phus "$prefix/bin/phus"
check_sim "$prefix/bin/phus-sim"
check_logcheck "$prefix/bin/phus" "$prefix/bin/phus-logcheck"
check_man "$prefix/share/man"
check_docs "$prefix/share/doc/phus"
check_course "$prefix"
if command -v mandoc >/dev/null; then
  for page in build/release/packaging/phus.1 build/release/packaging/phus-sim.1 \
    build/release/packaging/phus-logcheck.1; do
    mandoc -T lint -W warning "$page" || fail "mandoc finds fault with $page"
  done
fi

echo "--- make uninstall"
make uninstall >/dev/null
left=$(find "$prefix" -type f)
[[ -z $left ]] || fail "make uninstall left files behind: $left"
[[ ! -e $prefix/libexec/phus && ! -e $prefix/share/doc/phus ]] ||
  fail "make uninstall left the package's own directories behind"

echo "--- make package, lintian, dpkg -i"
make package >/dev/null
deb=$(ls build/release/phus_*.deb)
lintian --fail-on error "$deb" 2>/dev/null
if dpkg -s phus >/dev/null 2>&1; then
  echo "a phus package is installed already; not replacing it, so the dpkg step is skipped"
else
  installed_package=yes
  dpkg -i "$deb" >/dev/null
  check_phus /usr/bin/phus
  check_sim /usr/bin/phus-sim
  check_logcheck /usr/bin/phus /usr/bin/phus-logcheck
  check_man /usr/share/man
  check_docs /usr/share/doc/phus
  check_course /usr
  dpkg -r phus >/dev/null
  installed_package=no
  [[ ! -e /usr/bin/phus && ! -e /usr/libexec/phus ]] || fail "dpkg -r left files behind"
fi
echo "install and package: ok"
