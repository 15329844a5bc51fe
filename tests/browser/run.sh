#!/usr/bin/env bash
# The page tests in a real browser: make test-browser. Installs nothing; says
# what is missing and how to get it.
set -euo pipefail
cd "$(dirname "$0")"
root=$(cd ../.. && pwd)
build=${1:-build/debug}
[[ $build == /* ]] || build=$root/$build
missing=0
if ! command -v node >/dev/null; then
  echo "test-browser: node is missing: apt-get install -y nodejs npm" >&2
  missing=1
fi
if [[ -z "${PHUS_CHROMIUM:-}" ]] && ! command -v chromium >/dev/null; then
  echo "test-browser: chromium is missing: apt-get install -y chromium (or set PHUS_CHROMIUM to a Chromium or Chrome)" >&2
  missing=1
fi
if [[ ! -d node_modules/playwright-core ]]; then
  echo "test-browser: the driver is missing: (cd tests/browser && npm ci)" >&2
  missing=1
fi
if [[ ! -x $build/sim/phus-sim ]]; then
  echo "test-browser: no $build/sim/phus-sim: build it first (make test-browser does)" >&2
  missing=1
fi
[[ $missing -eq 0 ]] || exit 1
PHUS_BUILD_DIR=$build node --test page.test.js
echo "screenshots in $build/browser/"
