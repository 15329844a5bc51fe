# The front door. Each target configures and builds its CMake preset first;
# what the suite's targets do (configure, build, test) is written once, as the
# workflow presets of CMakePresets.json.
.PHONY: help run test tsan asan clang tidy valgrind soak bench bench-plain sim-bench test-browser browser-bench \
	web web-bench \
	install uninstall package windows test-windows windows-i686 test-windows-i686 package-windows clean

run:
	cmake --preset release
	cmake --build --preset release --target phus
	./build/release/driver/phus

# What there is; a bare `make` stays `make run`.
help:
	@echo "make run             build the release preset and start phus"
	@echo "make test            build the debug preset and run the whole test suite"
	@echo "make install         install the release build under PREFIX (default /usr/local)"
	@echo "make uninstall       remove what the last make install installed"
	@echo "make package         the Debian package, build/release/phus_VERSION_ARCH.deb"
	@echo "make tsan, asan      the suite under ThreadSanitizer / AddressSanitizer"
	@echo "make clang           the suite built by clang 14, the locking checked"
	@echo "make tidy            clang-tidy over every source file"
	@echo "make valgrind        the battery and cross-process tests under valgrind"
	@echo "make soak            larger counts and repeated cross-process tests"
	@echo "make bench           the benchmarks (bench-plain: without link-time optimisation)"
	@echo "make sim-bench       the long simulated sweep, timed"
	@echo "make test-browser    the page of phus-sim --html in Chromium"
	@echo "make browser-bench   how fast that page opens and steps"
	@echo "make web             phus-sim in the browser: build/web/phus-sim.html"
	@echo "make web-bench       the browser's phus-sim: size, first run, a sweep"
	@echo "make windows         phus.exe cross-built with MinGW-w64 (windows-i686: 32-bit)"
	@echo "make test-windows    the suite under Wine (test-windows-i686: 32-bit)"
	@echo "make clean           remove build/"
	@echo "The README says what each needs."

# When the suite's first test finds the house's mutex in use (a phus left at
# its prompt), CTest runs none of the tests that need it; the reason is
# repeated after CTest's summary, where a person looks last.
suite = cmake --workflow --preset $(1) || { \
	  trouble=build/$(1)/Testing/house-mutex-trouble.txt; \
	  if [ -f "$$trouble" ]; then echo; echo "Why the tests above were not run:"; cat "$$trouble"; fi; \
	  exit 1; }

test:
	$(call suite,debug)

tsan:
	$(call suite,tsan)

asan:
	$(call suite,asan)

# The whole tree, benchmarks included, built with clang, which checks the
# locking; then the suite.
clang:
	$(call suite,clang)

# clang-tidy on every source file of the tree, in parallel, with the clang
# preset's compile database (configuring is enough). Any finding fails. Only
# our own sources: files that the build generates (the page's text as string
# literals) exist only once something has been built.
TIDY_JOBS ?= $(shell nproc)
tidy:
	@command -v run-clang-tidy-14 >/dev/null || \
	  { echo "make tidy needs run-clang-tidy-14 (Debian package clang-tidy-14)"; exit 1; }
	cmake --preset clang
	run-clang-tidy-14 -p build/clang -j $(TIDY_JOBS) -quiet '^$(CURDIR)/(?!build/)'

# The battery and the cross-process tests under valgrind memcheck.
valgrind:
	cmake --preset debug
	cmake --build --preset debug
	tests/battery/valgrind.sh build/debug

# Larger counts: 1000 kills, 8 copies for 10 minutes, 40 random inputs; then
# the cross-process and house tests 200 times in a row on a loaded machine.
soak:
	cmake --preset debug
	cmake --build --preset debug
	PHUS_SOAK=1 ./build/debug/tests/battery/battery_tests
	tests/battery/stress.sh build/debug 200

# Benchmarks (never part of the suite): figures and ratios from one run. They
# start the real phus, so do not run them beside the suite or a phus of yours.
bench:
	cmake --preset bench
	cmake --build --preset bench --target benchmarks
	bench/run.sh build/bench

# The same without link-time optimisation, where every call across the
# layers stays a call.
bench-plain:
	cmake --preset bench-plain
	cmake --build build/bench-plain --target benchmarks
	bench/run.sh build/bench-plain

# The long simulated sweep: 10000 seeds of one virtual hour, timed.
sim-bench:
	sim/bench_sweep.sh

# The release build installed under PREFIX (bin/, libexec/phus/, share/man/,
# share/doc/phus/); the package is build/release/phus_VERSION_ARCH.deb.
PREFIX ?= /usr/local
install:
	cmake --preset release
	cmake --build --preset release
	cmake --install build/release --prefix "$(PREFIX)"
	@case ":$$PATH:" in *":$(abspath $(PREFIX))/bin:"*) ;; *) \
	  echo "Note: $(abspath $(PREFIX))/bin is not on PATH; the README says how to add it." ;; esac

# What the last install put where, as CMake recorded it.
uninstall:
	cmake -DMANIFEST=build/release/install_manifest.txt -P cmake/Uninstall.cmake

package:
	cmake --preset release
	cmake --build --preset release --target package

# The page of phus-sim --html in Chromium (tests/browser/run.sh says what is
# missing); screenshots land in build/debug/browser/. Then the browser's
# phus-sim against this native one (tests/browser/web.sh builds its pages).
test-browser:
	cmake --preset debug
	cmake --build --preset debug --target phus-sim
	tests/browser/run.sh build/debug
	tests/browser/web.sh build/debug

# phus-sim compiled to WebAssembly, in one page that runs from a file.
# PHUS_HOUSE_FILE=FILE makes a house of one's own the page's real house.
web:
	@command -v em++ >/dev/null || \
	  { echo "make web needs emscripten's em++ (Debian package emscripten)"; exit 1; }
	@command -v node >/dev/null || \
	  { echo "make web needs node, which emscripten runs on (Debian package nodejs)"; exit 1; }
	cmake --preset web -DPHUS_HOUSE_FILE="$(PHUS_HOUSE_FILE)"
	cmake --build --preset web
	@echo "The page: build/web/phus-sim.html"

# Its size, the time to the first run of an hour and a sweep of 200 seeds in
# Chromium, beside the native sweep of the release build (not a test).
web-bench: web
	cmake --preset release
	cmake --build --preset release --target phus-sim
	PHUS_BUILD_DIR=build/release node tests/browser/web-bench.js

# How fast pages of 1 to 200 hours open and step, their size and memory (not a test).
browser-bench:
	cmake --preset release
	cmake --build --preset release --target phus-sim
	PHUS_BUILD_DIR=build/release node tests/browser/bench.js
# Windows, cross-built with MinGW-w64: phus.exe, and the suite under Wine.
# Each says what is missing and how to install it.
windows:
	tests/win32/windows.sh build windows

test-windows:
	tests/win32/windows.sh test windows

# The ZIP for Windows: the programs, a README of its own and the licence
# (build/windows/phus-VERSION-win64.zip).
package-windows:
	tests/win32/windows.sh package windows

# The same for 32-bit Windows.
windows-i686:
	tests/win32/windows.sh build windows-i686

test-windows-i686:
	tests/win32/windows.sh test windows-i686

clean:
	rm -rf build
