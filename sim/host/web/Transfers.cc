// The simulator's single transfers in the browser: the descriptors are the
// page's streams of this process (see HostCalls.h). There is no terminal.
#include <cerrno>

#include "sim/host/Host.h"
#include "sim/host/web/HostCalls.h"

namespace sim {

std::ptrdiff_t writeSome(int fd, const char* bytes, size_t size) {
  const int n = phus_web_write(fd, bytes, size);
  if (n < 0) {
    errno = EBADF;
  }
  return n;
}

std::ptrdiff_t readSome(int fd, char* into, size_t size) {
  const int n = phus_web_read(fd, into, size);
  if (n < 0) {
    errno = EBADF;
  }
  return n;
}

bool isTerminal(int /*fd*/) { return false; }

bool terminalReadsUtf8() { return false; }

}  // namespace sim
