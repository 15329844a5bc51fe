// Descriptors and raw bytes for the simulator's pipes and records: the
// loops that retry short transfers and interruptions, written once.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace sim {

// Writes all of `bytes` to `fd`, retrying short writes and interruptions;
// false when the descriptor fails or closes first.
bool writeAll(int fd, std::string_view bytes);

// Reads exactly `size` bytes from `fd` into `into`, retrying short reads and
// interruptions; false at the end of the input or on an error first.
bool readExactly(int fd, void* into, size_t size);

// Waits for the child `pid` to end, retrying interruptions, and returns its
// wait status; 0 when waitpid() fails (a caller's own child is never lost).
int waitForChild(pid_t pid);

// Appends the bytes of `value` as they lie in memory (native byte order).
template <typename T>
void appendRaw(std::string& out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

}  // namespace sim
