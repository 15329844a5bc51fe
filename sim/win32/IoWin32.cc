// The simulator's transfers on the C runtime's descriptors on Windows (see
// sim/internal/Io.h). The descriptors phus-sim uses are in binary mode, so
// the bytes pass as they are.
#include <io.h>

#include <cerrno>
#include <climits>

#include "platform/win32/WinApi.h"
#include "sim/internal/Io.h"

namespace sim {
namespace {

// The runtime's calls take an unsigned int count.
unsigned int chunkOf(size_t size) {
  return size > INT_MAX ? static_cast<unsigned int>(INT_MAX) : static_cast<unsigned int>(size);
}

}  // namespace

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const int n = _write(fd, bytes.data(), chunkOf(bytes.size()));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool readExactly(int fd, void* into, size_t size) {
  auto* bytes = static_cast<char*>(into);
  size_t done = 0;
  while (done < size) {
    const int n = _read(fd, bytes + done, chunkOf(size - done));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool isTerminal(int fd) {
  // A console answers GetConsoleMode; _isatty() would say yes to any
  // character device, the null device too.
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

bool stdoutTakesUtf8() { return false; }

}  // namespace sim
