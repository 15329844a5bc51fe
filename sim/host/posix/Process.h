// POSIX hosts only. Pipes and child processes for the simulator's
// runs and workers: the one way a child is forked, and the waits that retry
// interruptions, written once.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "sim/host/Host.h"

namespace sim {

// How a process ended, from its wait status.
ProcessEnd processEndOf(int waitStatus);

// Waits for the child `pid` to end, retrying interruptions, and returns its
// wait status; 0 when waitpid() fails (a caller's own child is never lost).
int waitForChild(pid_t pid);

// A pipe whose two ends close on exec.
struct Pipe {
  int read = -1;
  int write = -1;
};
// The new pipe; nullopt when the system refuses one (no descriptors left),
// with `*failure` set to the step and the system's reason.
std::optional<Pipe> makePipe(std::string* failure);

// Forks a child that runs `child` and never comes back (it ends with
// _Exit()). Standard output and every C stream are flushed first, so that
// nothing buffered is written twice. The child ends with the thread that
// forked it, however that thread ends (endWithParent()). Returns the child's
// pid in the parent; -1 when the system refuses the process, with `*failure`
// set to the step and the system's reason.
pid_t forkChild(const std::function<void()>& child, std::string* failure);

// Called first in a child forked from the process `parent`: asks the system
// to kill this process when the thread that forked it ends, so that a killed
// phus-sim leaves none of its workers, zygotes and runs behind; and ends at
// once when that parent has gone already, before the request was made. No
// more than a check on systems without such a request.
void endWithParent(pid_t parent);

// poll() that retries interruptions. Returns false on any other error, or,
// with `interrupted` given, when a signal came and *interrupted is now set
// (so that a caller can stop at a signal it handles).
bool pollRetrying(pollfd* fds, size_t count, int timeoutMs,
                  const volatile int* interrupted = nullptr);

}  // namespace sim
