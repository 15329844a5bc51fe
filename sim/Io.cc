/*
 * Wraps write(), read() and waitpid() in loops that go on after EINTR, so that a caller sees a
 * whole transfer or a finished child.
 */
#include "sim/Io.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace sim {

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // Zero counts as failure too: retrying it could loop without progress.
    if (n <= 0) {
      return false;
    }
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
    // Bytes read before the end stay in `into`.
    if (n <= 0) {
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

int waitForChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace sim
