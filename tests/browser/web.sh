#!/usr/bin/env bash
# The browser's phus-sim in a real browser (make test-browser runs it after
# the page tests): builds the page (preset web) and a second page whose house
# traps the first time it is full, then compares both with the native
# phus-sim of the build named (default build/debug). Says what is missing.
set -euo pipefail
cd "$(dirname "$0")"
root=$(cd ../.. && pwd)
build=${1:-build/debug}
[[ $build == /* ]] || build=$root/$build
missing=0
if ! command -v em++ >/dev/null; then
  echo "test-browser: em++ is missing: apt-get install -y emscripten" >&2
  missing=1
fi
if [[ ! -x $build/sim/phus-sim ]]; then
  echo "test-browser: no $build/sim/phus-sim: build it first (make test-browser does)" >&2
  missing=1
fi
[[ $missing -eq 0 ]] || exit 1
cd "$root"
cmake --preset web >/dev/null
cmake --build --preset web
# The crashing house: ours with a trap where it first says that it is full.
crash=$root/build/web-crash
mkdir -p "$crash/house"
sed 's|^\(    std::cout << "P-hus fuld\\n";\)$|\1\n    __builtin_trap();|' parking/PHus.cc > "$crash/house/PHus.cc.new"
if cmp -s parking/PHus.cc "$crash/house/PHus.cc.new"; then
  echo "test-browser: parking/PHus.cc no longer has the line the crashing house traps after" >&2
  exit 1
fi
if cmp -s "$crash/house/PHus.cc.new" "$crash/house/PHus.cc"; then
  rm "$crash/house/PHus.cc.new"
else
  mv "$crash/house/PHus.cc.new" "$crash/house/PHus.cc"
fi
cmake --preset web -B "$crash" -DPHUS_HOUSE_FILE="$crash/house/PHus.cc" >/dev/null
cmake --build "$crash" --target phus-sim-page
cd tests/browser
PHUS_BUILD_DIR=$build PHUS_WEB_PAGE=$root/build/web/phus-sim.html \
  PHUS_WEB_CRASH_PAGE=$crash/phus-sim.html node --test web.test.js
