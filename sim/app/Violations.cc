// A violation in words (see Violations.h).
#include "sim/app/Violations.h"

#include <iostream>

#include "sim/run/Analysis.h"

namespace sim {

std::string describeViolation(const logcheck::Violation& v, const logcheck::CheckStats& stats) {
  std::string text = "line " + std::to_string(v.line) + " (byte " + std::to_string(v.offset) + ")";
  // A thread name in the violation wins; otherwise the writer's number is looked up in the stats.
  // With neither, the text goes straight from the byte offset to the colon.
  if (!v.thread.empty()) {
    text += ", " + v.thread;
  } else if (v.writer >= 0) {
    text += ", " + carName(stats, v.writer);
  }
  return text + ": " + v.what;
}

std::string describeStory(const logcheck::Violation& v, const std::string& indent) {
  std::string text;
  // Each line brings its own newline, so callers add none after the story.
  for (const logcheck::StoryLine& s : v.story) {
    text += indent + "line " + std::to_string(s.line) + ": " + s.what + "\n";
  }
  return text;
}

void reportViolations(const logcheck::CheckReport& report) {
  for (const logcheck::Violation& v : report.violations) {
    std::cerr << "phus-sim: violation at " << describeViolation(v, report.stats) << "\n"
              << describeStory(v, "    ");
  }
  // The report can hold fewer violations than were counted: 100 kept of 130 prints "and 30 more".
  // The test also keeps the unsigned subtraction from wrapping.
  if (report.totalViolations > report.violations.size()) {
    std::cerr << "phus-sim: and " << report.totalViolations - report.violations.size() << " more\n";
  }
}

}  // namespace sim
