// The parts of a child process's handling that do not depend on the system.
#include <chrono>

#include "tests/support/Subprocess.h"

namespace testsupport {

using Clock = std::chrono::steady_clock;

bool Child::waitForOutput(std::string_view text, milliseconds timeout, size_t times) {
  const auto deadline = Clock::now() + timeout;
  while (countOf(output_, text) < times) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || !readSome(left)) {
      return countOf(output_, text) >= times;
    }
  }
  return true;
}

size_t countOf(std::string_view haystack, std::string_view needle) {
  size_t count = 0;
  for (size_t at = haystack.find(needle); at != std::string_view::npos && !needle.empty();
       at = haystack.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

}  // namespace testsupport
