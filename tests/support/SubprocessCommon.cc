// The parts of a child process's handling that do not depend on the system.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/Subprocess.h"

namespace testsupport {

using Clock = std::chrono::steady_clock;

milliseconds scaled(milliseconds bound) {
  static const long kScale = [] {
    const char* text = std::getenv("PHUS_TEST_TIME_SCALE");
    if (text == nullptr || *text == '\0') {
      return 1L;
    }
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // A value that is no whole number in range is a mistake to be seen, not
    // a scale of 1 that hides it.
    if (*end != '\0' || value < 1 || value > 100) {
      (void)std::fprintf(stderr, "PHUS_TEST_TIME_SCALE=%s: not a whole number from 1 to 100\n",
                         text);
      std::abort();
    }
    return value;
  }();
  return bound * kScale;
}

bool Child::waitForOutput(std::string_view text, milliseconds timeout, size_t times) {
  const auto deadline = Clock::now() + scaled(timeout);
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
