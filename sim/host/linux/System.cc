// Linux's own calls for the POSIX host (see sim/host/posix/System.h), and
// the processors a sweep may use (see sim/host/Host.h).
#include "sim/host/posix/System.h"

#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>

#include "sim/host/Host.h"

namespace sim {

std::string executablePath() {
  char path[4096];
  // readlink() adds no terminating zero, so the count it returns sets the string's length; a
  // failure (-1) gives the empty string.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

bool makeCloseOnExecPipe(int fds[2]) { return pipe2(fds, O_CLOEXEC) == 0; }

// The request holds for the calling process only and fork() clears it in a child, so a forked
// child has to ask for itself.
void askToEndWithParent() { (void)prctl(PR_SET_PDEATHSIG, SIGKILL); }

void keepBuffersInTheHeap() {
  mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
}

FileTime changeTimeOf(const struct stat& st) { return {st.st_mtim.tv_sec, st.st_mtim.tv_nsec}; }

unsigned availableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the CPUs the calling thread may run on, not the machine's: bound to 4 of 64, it gives
  // 4.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  }
  return 1;
}

}  // namespace sim
