// Pipes and children of the simulator on POSIX (see Process.h).
#include "sim/host/linux/Process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace sim {

int waitForChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

std::optional<Pipe> makePipe(std::string* failure) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *failure = std::string("pipe: ") + std::strerror(errno);
    return std::nullopt;
  }
  return Pipe{fds[0], fds[1]};
}

void endWithParent(pid_t parent) {
#if defined(__linux__)
  (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
  // A parent that died between fork() and the request above sent nothing:
  // this process was handed to another parent already.
  if (getppid() != parent) {
    std::_Exit(1);
  }
}

pid_t forkChild(const std::function<void()>& child, std::string* failure) {
  std::cout.flush();
  (void)std::fflush(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    *failure = std::string("fork: ") + std::strerror(errno);
    return -1;
  }
  if (pid == 0) {
    endWithParent(parent);
    child();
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
    if (interrupted != nullptr && *interrupted != 0) {
      return false;
    }
  }
}

}  // namespace sim
