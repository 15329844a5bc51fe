# The front door. Each target configures and builds its CMake preset first;
# what the suite's targets do (configure, build, test) is written once, as the
# workflow presets of CMakePresets.json.
.PHONY: help run test tsan asan clang clang-all tidy valgrind ci ci-small soak bench bench-plain sim-bench shrink-bench spin-bench check-real-house class-bench test-browser \
	browser-bench \
	web web-bench \
	install uninstall package windows test-windows windows-i686 test-windows-i686 package-windows clean \
	format format-check

run: ## build the release preset and start phus (a bare `make` does this)
	cmake --preset release
	cmake --build --preset release --target phus
	./build/release/driver/phus

# What there is, read from this file: every target is written
# `target: deps ## one line of help`, and help prints those lines in their
# order. A bare `make` stays `make run`.
help: ## this list
	@sed -n 's/^\([a-zA-Z0-9_-]*\):[^#]*## \(.*\)$$/\1\t\2/p' $(firstword $(MAKEFILE_LIST)) | \
	  awk -F '\t' '{ printf "make %-18s %s\n", $$1, $$2 }'
	@echo "The README says what each needs."

# When the suite's first test finds the house's mutex in use (a phus left at
# its prompt), CTest runs none of the tests that need it; the reason is
# repeated after CTest's summary, where a person looks last.
suite = cmake --workflow --preset $(1) || { \
	  trouble=build/$(1)/Testing/house-mutex-trouble.txt; \
	  if [ -f "$$trouble" ]; then echo; echo "Why the tests above were not run:"; cat "$$trouble"; fi; \
	  exit 1; }

test: ## build the debug preset and run the whole test suite
	$(call suite,debug)

tsan: ## the suite under ThreadSanitizer
	$(call suite,tsan)

asan: ## the suite under AddressSanitizer and UndefinedBehaviorSanitizer
	$(call suite,asan)

# The whole tree, benchmarks included, built with clang, which checks the
# locking as it compiles; then the suites of what that check is about: the
# monitor, the house and the named mutex (labels kit, house, lockcheck,
# crossprocess). What CI runs.
clang: ## the tree built by clang 14, the locking checked; the locking suites
	$(call suite,clang)

# The same build, then the whole suite on it: before a release, or after a
# change that only clang might compile differently.
clang-all: clang ## the clang build, then its whole suite
	ctest --preset clang-all

# clang-tidy on every source file of the tree, once and in parallel, with the
# clang preset's compile database in a directory of its own (build/tidy:
# configuring is enough, so it can run beside a build of the clang preset).
# Any finding fails. Only our own sources: files that the build generates
# (the page's text as string literals) exist only once something has been
# built.
TIDY_JOBS ?= $(shell nproc)
tidy: ## clang-tidy over every source file
	@command -v run-clang-tidy-14 >/dev/null || \
	  { echo "make tidy needs run-clang-tidy-14 (Debian package clang-tidy-14)"; exit 1; }
	cmake --preset tidy
	run-clang-tidy-14 -p build/tidy -j $(TIDY_JOBS) -quiet '^$(CURDIR)/(?!build/)'

# CI as it runs (.ci/run): every step, each step's time and the total. It
# installs what is missing with apt-get, so it wants root.
ci: ## what CI runs (.ci/run), here as it is
	bash .ci/run

# CI as a two-core runner (or a student's small VM) runs it: pinned to two
# CPUs (CI_SMALL_CPUS, default 0,1) and in a private /dev/shm, so that it
# neither meets nor disturbs another suite's mutex. Run it before submitting
# a change that adds tests or time to CI: CI must stay within its hour there.
# It needs root (unshare -m); from a fresh clone it gives CI's own figure.
CI_SMALL_CPUS ?= 0,1
ci-small: ## CI's steps pinned to two CPUs in a private /dev/shm, as a small machine runs them
	taskset -c $(CI_SMALL_CPUS) unshare -m --propagation private \
	  bash -c 'mount -t tmpfs tmpfs /dev/shm && exec bash .ci/run'

# The C++ sources as .clang-format writes them. One clang-format, since
# versions differ in what they write; build/ and node_modules/ hold no
# sources of ours. format-check changes nothing and lists every file that
# differs (seconds); CI runs it first.
CLANG_FORMAT ?= clang-format-14
format_files = $(shell find . \( -path ./build -o -path ./.git -o -name node_modules \) -prune -o \
  \( -name '*.cc' -o -name '*.h' \) -type f -print | sort)
need_clang_format = command -v $(CLANG_FORMAT) >/dev/null || \
  { echo "make $@ needs $(CLANG_FORMAT) (Debian package clang-format-14)"; exit 1; }

format: ## write the C++ sources as .clang-format says
	@$(need_clang_format)
	@$(CLANG_FORMAT) -i $(format_files)

format-check: ## fail, naming the files, when a C++ source differs from .clang-format
	@$(need_clang_format)
	@differ=$$(for file in $(format_files); do \
	  $(CLANG_FORMAT) "$$file" | cmp -s - "$$file" || echo "  $${file#./}"; done); \
	if [ -n "$$differ" ]; then \
	  echo "These files differ from .clang-format (make format rewrites them):"; \
	  echo "$$differ"; exit 1; fi; \
	echo "$(words $(format_files)) C++ files as .clang-format writes them"

# The battery and the cross-process tests under valgrind memcheck.
valgrind: ## the battery and cross-process tests under valgrind
	cmake --preset debug
	cmake --build --preset debug
	tests/battery/valgrind.sh build/debug

# Larger counts: 1000 kills, 8 copies for 10 minutes, 40 random inputs; then
# the cross-process and house tests 200 times in a row on a loaded machine;
# 200 rounds of copies in containers; 10,000 mutated run words replayed.
soak: ## larger counts and repeated cross-process tests
	cmake --preset debug
	cmake --build --preset debug
	PHUS_SOAK=1 ./build/debug/tests/battery/battery_tests
	tests/battery/stress.sh build/debug 200
	tests/battery/containers_soak.sh build/debug 200
	sim/soak_choice_words.sh build/debug 10000

# Benchmarks (never part of the suite): figures and ratios from one run. They
# start the real phus, so do not run them beside the suite or a phus of yours.
bench: ## the benchmarks, with link-time optimisation
	cmake --preset bench
	cmake --build --preset bench --target benchmarks
	bench/run.sh build/bench

# The same without link-time optimisation, where every call across the
# layers stays a call.
bench-plain: ## the benchmarks without link-time optimisation
	cmake --preset bench-plain
	cmake --build build/bench-plain --target benchmarks
	bench/run.sh build/bench-plain

# The long simulated sweep: 10000 seeds of one virtual hour, timed.
sim-bench: ## the long simulated sweep, timed
	sim/bench_sweep.sh

shrink-bench: ## the shortest runs that break each broken house, found and timed
	sim/bench_shrink.sh

class-bench: ## the time to check a class of 30 houses, against one --house after another
	sim/bench_class.sh

spin-bench: ## a sweep over a house that spins, next to the same sweep over the real house
	cmake --preset debug
	cmake --build --preset debug --target phus-sim
	sim/bench_spin.sh build/debug

check-real-house: ## the real house against every rule: 10,000 seeds and 1,000 searched runs
	cmake --preset debug
	cmake --build --preset debug --target phus-sim
	sim/check_real_house.sh build/debug

# The release build installed under PREFIX (bin/, libexec/phus/, share/man/,
# share/doc/phus/); the package is build/release/phus_VERSION_ARCH.deb.
PREFIX ?= /usr/local
install: ## install the release build under PREFIX (default /usr/local)
	cmake --preset release
	cmake --build --preset release
	cmake --install build/release --prefix "$(PREFIX)"
	@case ":$$PATH:" in *":$(abspath $(PREFIX))/bin:"*) ;; *) \
	  echo "Note: $(abspath $(PREFIX))/bin is not on PATH; the README says how to add it." ;; esac

# What the last install put where, as CMake recorded it.
uninstall: ## remove what the last make install installed
	cmake -DMANIFEST=build/release/install_manifest.txt -P cmake/Uninstall.cmake

package: ## the Debian package, build/release/phus_VERSION_ARCH.deb
	cmake --preset release
	cmake --build --preset release --target package

# The page of phus-sim --html in Chromium (tests/browser/run.sh says what is
# missing); screenshots land in build/debug/browser/. Then the browser's
# phus-sim against this native one (tests/browser/web.sh builds its pages).
test-browser: ## the page of phus-sim --html in Chromium, and the browser's phus-sim
	cmake --preset debug
	cmake --build --preset debug --target phus-sim
	tests/browser/run.sh build/debug
	tests/browser/web.sh build/debug

# phus-sim compiled to WebAssembly, in one page that runs from a file.
# PHUS_HOUSE_FILE=FILE makes a house of one's own the page's real house.
web: ## phus-sim in the browser: build/web/phus-sim.html
	@command -v em++ >/dev/null || \
	  { echo "make web needs emscripten's em++ (Debian package emscripten)"; exit 1; }
	@command -v node >/dev/null || \
	  { echo "make web needs node, which emscripten runs on (Debian package nodejs)"; exit 1; }
	cmake --preset web -DPHUS_HOUSE_FILE="$(PHUS_HOUSE_FILE)"
	cmake --build --preset web
	@echo "The page: build/web/phus-sim.html"

# Its size, the time to the first run of an hour and a sweep of 200 seeds in
# Chromium, beside the native sweep of the release build (not a test).
web-bench: web ## the browser's phus-sim: size, first run, a sweep
	cmake --preset release
	cmake --build --preset release --target phus-sim
	PHUS_BUILD_DIR=build/release node tests/browser/web-bench.js

# How fast pages of 1 to 200 hours open and step, their size and memory (not a test).
browser-bench: ## how fast the page of phus-sim --html opens and steps
	cmake --preset release
	cmake --build --preset release --target phus-sim
	PHUS_BUILD_DIR=build/release node tests/browser/bench.js
# Windows, cross-built with MinGW-w64: phus.exe, and the suite under Wine.
# Each says what is missing and how to install it.
windows: ## phus.exe and phus-sim.exe cross-built with MinGW-w64
	tests/win32/windows.sh build windows

test-windows: ## the Windows suite under Wine
	tests/win32/windows.sh test windows

# The ZIP for Windows: the programs, a README of its own and the licence
# (build/windows/phus-VERSION-win64.zip).
package-windows: ## the ZIP for Windows, build/windows/phus-VERSION-win64.zip
	tests/win32/windows.sh package windows

# The same for 32-bit Windows.
windows-i686: ## the same for 32-bit Windows
	tests/win32/windows.sh build windows-i686

test-windows-i686: ## the Windows suite under 32-bit Wine
	tests/win32/windows.sh test windows-i686

clean: ## remove build/
	rm -rf build
