# The front door. Each target configures and builds its CMake preset first.
.PHONY: run test tsan asan bench build clean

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

clean:
	rm -rf build
