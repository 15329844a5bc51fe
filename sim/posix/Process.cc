// Pipes and children of the simulator on POSIX (see Process.h).
#include "sim/posix/Process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace sim {

int waitForChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

Pipe makePipe() {
  int fds[2];
  // Close-on-exec does not act on fork: a child inherits both ends and must close the unused one,
  // or a reader may never see the end.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    std::perror("phus-sim: pipe");
    std::abort();
  }
  return {fds[0], fds[1]};
}

pid_t forkChild(const std::function<void()>& child) {
  // Output still buffered would be copied into the child and could appear twice.
  std::cout.flush();
  (void)std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("phus-sim: fork");
    std::abort();
  }
  if (pid == 0) {
    child();
    // Skips the exit handlers and static destructors inherited from the parent.
    std::_Exit(0);
  }
  return pid;
}

bool pollRetrying(pollfd* fds, size_t count, int timeoutMs, const volatile int* interrupted) {
  for (;;) {
    if (poll(fds, count, timeoutMs) >= 0) {
      return true;
    }
    if (errno != EINTR) {
      return false;
    }
    // A signal ends the wait only if *interrupted is then nonzero; otherwise poll restarts.
    if (interrupted != nullptr && *interrupted != 0) {
      return false;
    }
  }
}

}  // namespace sim
