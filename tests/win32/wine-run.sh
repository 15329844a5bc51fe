#!/bin/sh
# Runs a Windows program under Wine for the build and the tests: headless, in
# a prefix of its own under build/, with Wine's own diagnostics off. Wine's
# remaining notes go to standard error; tests compare standard output only.
root=$(cd "$(dirname "$0")/../.." && pwd)
export WINEPREFIX="${PHUS_WINEPREFIX:-$root/build/wineprefix}"
export WINEDEBUG=-all
# No Mono or Gecko installer when the prefix is first made, and no window.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
exec wine "$@"
