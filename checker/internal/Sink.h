// Internal to checker/. What the rule sets share: a recognised line as they
// see it, and the one sink they report violations into.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "checker/LogChecker.h"
#include "checker/internal/Grammar.h"

namespace logcheck {

// A place in the log: its byte offset and the 1-based number of its line
// (newlines before it + 1). A front end knows both as it reads, so that
// nothing needs the whole log afterwards to number the violations.
struct Position {
  size_t offset = 0;
  size_t line = 1;
};

// Numbers the lines of a text held whole: a cursor that moves to each offset
// asked for, counting the newlines it passes. The front ends ask for offsets
// that move forward with the reading, so the whole log is counted about once.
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

// A recognised line, with where it begins and who wrote it.
struct Line {
  LineKind kind = LineKind::kTest;
  Position at;
  int writer = -1;  // -1: unknown
  size_t piece = grammar::kNpos;
  int64_t a = 0, b = 0;  // the line's numbers, in order
  std::string_view name;
  bool wrongOe = false;
};

// Counts every violation and keeps the first CheckOptions::maxViolations, in
// the order they are found.
class ViolationSink {
 public:
  ViolationSink(CheckReport* report, size_t maxViolations)
      : report_(*report), max_(maxViolations) {}

  void add(Position at, std::string what, int writer = -1) {
    ++report_.totalViolations;
    if (report_.violations.size() < max_) {
      Violation v;
      v.offset = at.offset;
      v.line = at.line;
      v.what = std::move(what);
      v.writer = writer;
      report_.violations.push_back(std::move(v));
    }
  }
  // "<kind of line> <where>", for a line that came where it may not.
  void outOfPlace(const Line& l, const char* where) {
    add(l.at, std::string(lineKindName(l.kind)) + " " + where, l.writer);
  }

 private:
  CheckReport& report_;
  size_t max_;
};

template <typename Integer>
std::string num(Integer v) {
  return std::to_string(v);
}

}  // namespace logcheck
