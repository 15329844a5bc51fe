// The simulator's single transfers on POSIX descriptors, and its terminal
// (see sim/host/Host.h).
#include <unistd.h>

#include "sim/host/Host.h"

namespace sim {

std::ptrdiff_t writeSome(int fd, const char* bytes, size_t size) {
  return ::write(fd, bytes, size);
}

std::ptrdiff_t readSome(int fd, char* into, size_t size) { return ::read(fd, into, size); }

bool isTerminal(int fd) { return isatty(fd) == 1; }

bool terminalReadsUtf8() { return isTerminal(STDOUT_FILENO); }

}  // namespace sim
