// The simulator's transfers on POSIX descriptors (see sim/internal/Io.h).
#include <unistd.h>

#include <cerrno>

#include "sim/internal/Io.h"

namespace sim {

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // Zero counts as failure too, so a write without progress cannot loop forever.
    if (n <= 0) {
      return false;
    }
    // A pipe may take only part: if 4 of 10 bytes went, 6 remain.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool readExactly(int fd, void* into, size_t size) {
  auto* bytes = static_cast<char*>(into);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // End of input before `size` bytes is also failure; `into` then holds the partial data.
    if (n <= 0) {
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool isTerminal(int fd) { return isatty(fd) == 1; }

bool stdoutTakesUtf8() { return isTerminal(STDOUT_FILENO); }

}  // namespace sim
