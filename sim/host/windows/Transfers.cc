// The simulator's single transfers on the C runtime's descriptors on Windows,
// and its console (see sim/host/Host.h). The descriptors phus-sim uses are
// in binary mode, so the bytes pass as they are; a console is written in wide
// characters, as the program's standard output is.
#include <io.h>

#include <climits>

#include "platform/win32/ConsoleTextWin32.h"
#include "platform/win32/WinApi.h"
#include "sim/host/Host.h"

namespace sim {
namespace {

// The runtime's calls take an unsigned int count.
unsigned int chunkOf(size_t size) {
  return size > INT_MAX ? static_cast<unsigned int>(INT_MAX) : static_cast<unsigned int>(size);
}

}  // namespace

std::ptrdiff_t writeSome(int fd, const char* bytes, size_t size) {
  if (isTerminal(fd)) {
    const auto console = reinterpret_cast<HANDLE>(_get_osfhandle(fd));  // NOLINT
    const size_t piece = chunkOf(size);
    return platform::win32::writeConsole(console, std::string_view(bytes, piece))
               ? static_cast<std::ptrdiff_t>(piece)
               : -1;
  }
  return _write(fd, bytes, chunkOf(size));
}

std::ptrdiff_t readSome(int fd, char* into, size_t size) { return _read(fd, into, chunkOf(size)); }

bool isTerminal(int fd) {
  // A console answers GetConsoleMode; _isatty() would say yes to any
  // character device, the null device too.
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

bool terminalReadsUtf8() { return false; }

}  // namespace sim
