// Internal to checker/. The one sink that the rule sets report violations
// into.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "checker/LogChecker.h"
#include "checker/internal/Line.h"
#include "checker/internal/Position.h"

namespace logcheck {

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
