# The front door. Each target configures and builds its CMake preset first.
.PHONY: run test tsan asan valgrind soak bench sim-bench windows test-windows windows-i686 \
	test-windows-i686 clean

run:
	cmake --preset release
	cmake --build --preset release --target phus
	./build/release/driver/phus

test:
	cmake --preset debug
	cmake --build --preset debug
	ctest --preset debug

tsan:
	cmake --preset tsan
	cmake --build --preset tsan
	ctest --preset tsan

asan:
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan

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

# The long simulated sweep: 10000 seeds of one virtual hour, timed.
sim-bench:
	sim/bench_sweep.sh

# Windows, cross-built with MinGW-w64: phus.exe, and the suite under Wine.
# Each says what is missing and how to install it.
windows:
	tests/win32/windows.sh build windows

test-windows:
	tests/win32/windows.sh test windows

# The same for 32-bit Windows.
windows-i686:
	tests/win32/windows.sh build windows-i686

test-windows-i686:
	tests/win32/windows.sh test windows-i686

clean:
	rm -rf build
