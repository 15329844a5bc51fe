// Internal to checker/. The one sink that the rule sets report violations
// into, with the story of each: the lines that led to it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "checker/LogChecker.h"
#include "checker/internal/Line.h"
#include "checker/internal/Position.h"
#include "checker/internal/ThreadNames.h"

namespace logcheck {

// One step of a story as a rule tells it; the sink names the writer.
struct Step {
  Position at;
  int writer = -1;
  std::string what;
};
using Story = std::vector<Step>;

// Counts every violation and keeps the first CheckOptions::maxViolations, in
// the order they are found, with the threads named by marks until
// resolveReport() at the end of the log.
class ViolationSink {
 public:
  ViolationSink(CheckReport* report, size_t maxViolations, const ThreadNames& names)
      : report_(*report), max_(maxViolations), names_(names) {}

  void add(Position at, std::string what, int writer = -1, Story story = {}) {
    ++report_.totalViolations;
    if (report_.violations.size() >= max_) {
      return;
    }
    Violation v;
    v.offset = at.offset;
    v.line = at.line;
    v.what = std::move(what);
    v.writer = writer;
    v.thread = ThreadNames::threadMark(writer);
    // A story is told in the log's order, whatever order its rule found
    // its lines in.
    std::stable_sort(story.begin(), story.end(),
                     [](const Step& a, const Step& b) { return a.at.offset < b.at.offset; });
    for (Step& s : story) {
      v.story.push_back({s.at.line, ThreadNames::threadMark(s.writer), std::move(s.what)});
    }
    report_.violations.push_back(std::move(v));
  }
  // "<kind of line> <where>", for a line that came where it may not.
  void outOfPlace(const Line& l, const char* where) {
    add(l.at, std::string(lineKindName(l.kind)) + " " + where, l.writer);
  }

  // The threads' names put into `violations` (see ThreadNames).
  void resolve(std::vector<Violation>& violations) const {
    for (Violation& v : violations) {
      v.thread = names_.resolveThread(v.thread);
      v.what = names_.resolve(v.what);
      for (StoryLine& s : v.story) {
        s.thread = names_.resolveThread(s.thread);
        s.what = names_.resolve(s.what);
      }
    }
  }
  void resolveReport() const { resolve(report_.violations); }

 private:
  CheckReport& report_;
  size_t max_;
  const ThreadNames& names_;
};

template <typename Integer>
std::string num(Integer v) {
  return std::to_string(v);
}

}  // namespace logcheck
