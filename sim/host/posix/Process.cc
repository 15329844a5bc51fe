// Pipes and children of the simulator on POSIX (see Process.h).
#include "sim/host/posix/Process.h"

#include "sim/host/posix/System.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace sim {

ProcessEnd processEndOf(int waitStatus) {
  ProcessEnd end;
  end.started = true;
  // The two cases exclude each other: wait status 9 gives signal 9, and wait status 256 gives
  // exited with exitStatus 1.
  if (WIFSIGNALED(waitStatus)) {
    end.signal = WTERMSIG(waitStatus);
  } else if (WIFEXITED(waitStatus)) {
    end.exited = true;
    end.exitStatus = WEXITSTATUS(waitStatus);
  }
  return end;
}

// Waiting also reaps the child, so a pid is waited for once and not signalled afterwards.
int waitForChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

std::optional<Pipe> makePipe(std::string* failure) {
  int fds[2];
  if (!makeCloseOnExecPipe(fds)) {
    *failure = std::string("pipe: ") + std::strerror(errno);
    return std::nullopt;
  }
  return Pipe{fds[0], fds[1]};
}

void endWithParent(pid_t parent) {
  askToEndWithParent();
  // A parent that died between fork() and the request above sent nothing:
  // this process was handed to another parent already.
  if (getppid() != parent) {
    std::_Exit(1);
  }
}

pid_t forkChild(const std::function<void()>& child, std::string* failure) {
  std::cout.flush();
  (void)std::fflush(nullptr);
  // Taken before fork(): asked in the child, getppid() could already name the process that adopted
  // it.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    *failure = std::string("fork: ") + std::strerror(errno);
    return -1;
  }
  if (pid == 0) {
    endWithParent(parent);
    child();
    // _Exit() runs no atexit handlers or static destructors, which the child only inherited from
    // its parent.
    std::_Exit(0);
  }
  return pid;
}

bool pollRetrying(pollfd* fds, size_t count, int timeoutMs, const volatile int* interrupted) {
  for (;;) {
    // A timeout counts as success, with every revents zero. After an interruption the wait starts
    // again with the full timeoutMs.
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
