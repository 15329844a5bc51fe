#!/usr/bin/env bash
# Memcheck of the program end to end and of the cross-process tests.
#
#   tests/battery/valgrind.sh [BUILD_DIR] [--battery | --crossprocess]
#
# BUILD_DIR defaults to build/debug; a part's option runs that part alone
# (CI runs the battery; make valgrind runs both).
# BUILD_DIR must be a build without sanitizers. Two parts:
#  1. The battery, with every copy of the program it starts running under
#     memcheck (the battery itself runs natively): end-to-end runs with hostile
#     input, a troubled standard output, killed owners of the mutex alongside,
#     many copies at once, refused mutex places.
#  2. The cross-process tests of the named mutex, under memcheck as a whole,
#     their forked children and helper processes included.
# Any memcheck error, or a definitely lost block, makes the process that has it
# exit with status 99, which fails the test that started it. The figures of the
# battery can be scaled down as for the suite (PHUS_BATTERY_*, see Battery.h);
# the many-copies run lasts 20 s here unless PHUS_BATTERY_COPY_SECONDS says so.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/debug
parts=(battery crossprocess)
for arg in "$@"; do
  case $arg in
    --battery) parts=(battery) ;;
    --crossprocess) parts=(crossprocess) ;;
    -*) echo "usage: $0 [BUILD_DIR] [--battery | --crossprocess]" >&2; exit 2 ;;
    *) build=$arg ;;
  esac
done
valgrind=$(command -v valgrind) || {
  echo "valgrind.sh: valgrind is not installed (apt-get install valgrind)" >&2
  exit 2
}
# Without --run-libc-freeres=no memcheck runs libc's clean-up in every process
# that ends, a bare clone() of the program's included, and that flushes the
# copy of standard output's buffer the clone inherited: a line of the log
# would be written twice. Only definitely lost blocks count, which libc's own
# buffers never are.
memcheck=("$valgrind" --tool=memcheck --quiet --error-exitcode=99 --leak-check=full
          --show-leak-kinds=definite --errors-for-leak-kinds=definite --run-libc-freeres=no)

if [[ " ${parts[*]} " == *" battery "* ]]; then
  echo "== the battery, each copy of the program under memcheck"
  PHUS_BATTERY_WRAPPER="${memcheck[*]}" \
  PHUS_BATTERY_COPY_SECONDS=${PHUS_BATTERY_COPY_SECONDS:-20} \
    "$build/tests/battery/battery_tests"
fi
if [[ " ${parts[*]} " == *" crossprocess "* ]]; then
  echo "== the cross-process tests under memcheck"
  "${memcheck[@]}" --trace-children=yes "$build/tests/platform/platform_tests"
fi
