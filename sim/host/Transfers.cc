// The loops that retry the system's single transfers, written once for every
// host (see sim/host/Host.h).
#include "sim/host/Host.h"

#include <cerrno>

namespace sim {

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const std::ptrdiff_t n = writeSome(fd, bytes.data(), bytes.size());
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
    const std::ptrdiff_t n = readSome(fd, bytes + done, size - done);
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

}  // namespace sim
