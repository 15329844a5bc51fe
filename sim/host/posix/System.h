// POSIX hosts only. The calls that each unix makes in its own way, declared
// once for the POSIX body of the host (sim/host/posix/) and defined in the
// folder of each system (sim/host/linux/System.cc). A port to another unix
// writes these and the fast fiber switch, and nothing else (docs/porting.md).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace sim {

// The path of the running executable; empty when the system does not say.
std::string executablePath();

// A new pipe whose two ends close on exec, in `fds`; false with errno set
// when the system refuses one.
bool makeCloseOnExecPipe(int fds[2]);

// Called first in a forked child: asks the system to kill this process when
// the thread that forked it ends. Nothing where the system has no such
// request (the caller then checks its parent itself).
void askToEndWithParent();

// Tells the allocator that a worker's buffers, which grow and shrink from run
// to run, should stay in the heap rather than be mapped anew each time. A
// hint: nothing where the allocator has no such setting.
void keepBuffersInTheHeap();

// When the file that `st` describes last changed.
struct FileTime {
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
};
FileTime changeTimeOf(const struct stat& st);

}  // namespace sim
