// Internal to checker/. A place in the log, as the front ends number it while
// they read.
#pragma once

#include <cstddef>

namespace logcheck {

// A place in the log: its byte offset and the 1-based number of its line
// (newlines before it + 1). A front end knows both as it reads, so that
// nothing needs the whole log afterwards to number the violations.
struct Position {
  size_t offset = 0;
  size_t line = 1;
};

}  // namespace logcheck
