// Internal to sim/, POSIX only. Pipes and child processes for the simulator's
// runs and workers: the one way a child is forked, and the waits that retry
// interruptions, written once.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>

namespace sim {

// Waits for the child `pid` to end, retrying interruptions, and returns its
// wait status; 0 when waitpid() fails (a caller's own child is never lost).
int waitForChild(pid_t pid);

// A pipe whose two ends close on exec. Aborts when the system has no
// descriptors left: nothing of a run can go on without its pipe.
struct Pipe {
  int read = -1;
  int write = -1;
};
Pipe makePipe();

// Forks a child that runs `child` and never comes back (it ends with
// _Exit()). Standard output and every C stream are flushed first, so that
// nothing buffered is written twice. Returns the child's pid in the parent;
// aborts when fork() fails.
pid_t forkChild(const std::function<void()>& child);

// poll() that retries interruptions. Returns false on any other error, or,
// with `interrupted` given, when a signal came and *interrupted is now set
// (so that a caller can stop at a signal it handles).
bool pollRetrying(pollfd* fds, size_t count, int timeoutMs,
                  const volatile int* interrupted = nullptr);

}  // namespace sim
