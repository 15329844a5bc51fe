// Pipes, children and the transfer loops of the simulator (see Process.h).
#include "sim/internal/Process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace sim {

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      // A write that moves nothing counts as a failure, so the loop cannot spin on it.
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
    if (n <= 0) {
      // The end of the input gives false even when some bytes have already been stored in `into`.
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

Pipe makePipe() {
  int fds[2];
  // Close-on-exec keeps the ends out of a program started later, where a stray write end would
  // hold back the reader's end of input.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    std::perror("phus-sim: pipe");
    std::abort();
  }
  return {fds[0], fds[1]};
}

pid_t forkChild(const std::function<void()>& child) {
  // Output still buffered would be copied into the child and could be printed twice.
  std::cout.flush();
  (void)std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("phus-sim: fork");
    std::abort();
  }
  if (pid == 0) {
    child();
    // Skips the exit handlers and buffers inherited from the parent.
    std::_Exit(0);
  }
  return pid;
}

// True also when the time ran out, so callers must look at `revents`. Each retry starts the full
// timeout again.
bool pollRetrying(pollfd* fds, size_t count, int timeoutMs, const volatile int* interrupted) {
  for (;;) {
    if (poll(fds, count, timeoutMs) >= 0) {
      return true;
    }
    if (errno != EINTR) {
      return false;
    }
    if (interrupted != nullptr && *interrupted != 0) {
      return false;
    }
  }
}

}  // namespace sim
