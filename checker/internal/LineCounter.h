// Internal to checker/. Numbers the lines of a text held whole, for the front
// ends that read one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "checker/internal/Position.h"

namespace logcheck {

// A cursor that moves to each offset asked for, counting the newlines it
// passes. The front ends ask for offsets that move forward with the reading,
// so the whole log is counted about once.
class LineCounter {
 public:
  explicit LineCounter(std::string_view text, size_t firstLine = 1)
      : text_(text), line_(firstLine) {}

  Position at(size_t offset) {
    offset = std::min(offset, text_.size());
    const auto begin = text_.begin();
    if (offset >= pos_) {
      line_ += static_cast<size_t>(std::count(begin + static_cast<std::ptrdiff_t>(pos_),
                                              begin + static_cast<std::ptrdiff_t>(offset), '\n'));
    } else {
      line_ -= static_cast<size_t>(std::count(begin + static_cast<std::ptrdiff_t>(offset),
                                              begin + static_cast<std::ptrdiff_t>(pos_), '\n'));
    }
    pos_ = offset;
    return {offset, line_};
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  size_t line_;
};

}  // namespace logcheck
