// What a capture does the same way on every system.
#include <chrono>
#include <thread>

#include "tests/support/LogCapture.h"
#include "tests/support/Subprocess.h"

namespace testsupport {

bool LogCapture::waitFor(std::string_view needle, size_t times,
                         std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + scaled(timeout);
  while (countOf(text(), needle) < times) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace testsupport
