/*
 * Maps the start of a file as shared memory, so that a store by one process shows in the others; a
 * failed open or mmap leaves value_ null.
 */
#include "tests/support/SharedCounter.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace testsupport {

SharedCounter::SharedCounter(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    return;
  }
  void* mapped = mmap(nullptr, sizeof(int64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  // The mapping stays valid after the descriptor is closed.
  if (mapped != MAP_FAILED) {
    value_ = static_cast<volatile int64_t*>(mapped);
  }
}

SharedCounter::~SharedCounter() {
  if (value_ != nullptr) {
    munmap(const_cast<int64_t*>(value_), sizeof(int64_t));  // NOLINT: munmap's signature
  }
}

}  // namespace testsupport
