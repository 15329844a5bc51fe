// Internal to sim/. The few transfers the simulator makes on the C runtime's
// descriptors (a run's record, a sweep's frames, --play's output), with the
// loops that retry short transfers and interruptions written once
// (sim/internal/Io.cc); each host system gives the single transfers and the
// rest in a file of its own.
#pragma once

#include <cstddef>
#include <string_view>

namespace sim {

// Writes all of `bytes` to `fd`, retrying short writes and interruptions;
// false when the descriptor fails or closes first.
bool writeAll(int fd, std::string_view bytes);

// Reads exactly `size` bytes from `fd` into `into`, retrying short reads and
// interruptions; false at the end of the input or on an error first.
bool readExactly(int fd, void* into, size_t size);

// One transfer of the system's, at most `size` bytes: the count moved, 0 at
// the end of the input, or -1 with errno set. The loops above retry them.
std::ptrdiff_t writeSome(int fd, const char* bytes, size_t size);
std::ptrdiff_t readSome(int fd, char* into, size_t size);

// Whether `fd` is a terminal (a console on Windows).
bool isTerminal(int fd);

// Whether standard output is a terminal that reads UTF-8, where --play writes
// the o-slash as UTF-8 as phus does. A Windows console is not: phus-sim sets
// its code page to the program's single-byte one, as phus does, and the
// byte F8 shows as the letter itself.
bool stdoutTakesUtf8();

}  // namespace sim
