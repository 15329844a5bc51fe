#!/usr/bin/env bash
# The Windows build, cross-compiled with MinGW-w64, and its suite under Wine.
#   windows.sh build [PRESET]   builds PRESET's phus.exe (default: windows)
#   windows.sh test  [PRESET]   builds everything and runs the suite under Wine
#   windows.sh package [PRESET] builds the ZIP: build/PRESET/phus-VERSION-win64.zip
#                               (win32 for windows-i686)
# Says what is missing, and how to install it, before it starts.
set -euo pipefail
cd "$(dirname "$0")/../.."
mode=${1:?usage: windows.sh build|test|package [PRESET]}
preset=${2:-windows}
case "$preset" in
  windows) triple=x86_64-w64-mingw32; compiler_package=g++-mingw-w64-x86-64-posix ;;
  windows-i686) triple=i686-w64-mingw32; compiler_package=g++-mingw-w64-i686-posix ;;
  *) echo "unknown preset '$preset'" >&2; exit 2 ;;
esac

missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v ninja >/dev/null || missing+=(ninja-build)
command -v "$triple-g++-posix" >/dev/null || missing+=("$compiler_package")
command -v "$triple-objdump" >/dev/null || missing+=(binutils-mingw-w64)
if [[ "$mode" == test ]]; then
  [[ -f /usr/src/googletest/CMakeLists.txt ]] || missing+=(googletest)
  command -v wine >/dev/null || missing+=(wine)
  command -v tmux >/dev/null || missing+=(tmux)
  if [[ "$preset" == windows ]]; then
    [[ -x /usr/lib/wine/wine64 ]] || command -v wine64 >/dev/null || missing+=(wine64)
  else
    [[ -x /usr/lib/wine/wine ]] || missing+=("wine32:i386 (after: dpkg --add-architecture i386 && apt-get update)")
  fi
fi
if [[ "$mode" == package ]]; then
  # The ZIP carries phus-sim's page, built for the browser.
  command -v em++ >/dev/null || missing+=(emscripten)
  command -v node >/dev/null || missing+=(nodejs)
fi
if ((${#missing[@]} > 0)); then
  echo "The Windows $mode needs what is not installed here: ${missing[*]}" >&2
  echo "On Debian, as root: apt-get install ${missing[*]}" >&2
  exit 1
fi

if [[ "$mode" == package ]]; then
  make web
  cmake --preset "$preset" -DPHUS_BUILD_TESTS=OFF -DPHUS_WEB_PAGE="$PWD/build/web/phus-sim.html"
  cmake --build --preset "$preset" -j"${PHUS_JOBS:-6}" --target package
  exit 0
fi

if [[ "$mode" == build ]]; then
  cmake --preset "$preset" -DPHUS_BUILD_TESTS=OFF
  cmake --build --preset "$preset" -j"${PHUS_JOBS:-6}" --target phus phus-sim
  tests/win32/imports_test.sh "$triple-objdump" "build/$preset/driver/phus.exe"
  tests/win32/imports_test.sh "$triple-objdump" "build/$preset/sim/phus-sim.exe"
  exit 0
fi

# Wine's own prefix: PHUS_WINEPREFIX, else one in the build tree, the same
# that tests/win32/wine-run.sh takes; made before anything runs in parallel in
# it. Wine makes a missing prefix, but not the folders above it: a fresh clone
# has no build/ yet.
export PHUS_WINEPREFIX="${PHUS_WINEPREFIX:-$PWD/build/wineprefix}"
export WINEPREFIX="$PHUS_WINEPREFIX"
mkdir -p "$(dirname "$WINEPREFIX")"
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  tests/win32/wine-run.sh wineboot --init 2>/dev/null
fi
# Wine's server and its system processes are started here, on no terminal or
# pipe of anyone's, and kept until the end. Started by the first test instead,
# they would inherit that test's output pipe, and CTest would see the test end
# only when they do. However the suite ends, the step ends only once the
# server and its processes have gone.
wineserver -w
wineserver -p </dev/null >/dev/null 2>&1 || true
tests/win32/wine-run.sh wineboot </dev/null >/dev/null 2>&1
trap 'wineserver -k 2>/dev/null || true; wineserver -w || true' EXIT
cmake --preset "$preset" -DPHUS_BUILD_TESTS=ON
cmake --build --preset "$preset" -j"${PHUS_JOBS:-6}"
# The Linux phus-sim that phus-sim.exe is compared with.
cmake --preset debug >/dev/null
cmake --build --preset debug -j"${PHUS_JOBS:-6}" --target phus-sim
ctest --preset "$preset"
