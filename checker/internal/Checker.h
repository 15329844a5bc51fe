// Internal to checker/. The rules together: each recognised line, in the
// order the lines were completed, goes to the run's phases, the house's state
// table and each writer's protocol (or, with the writers unknown, the order of
// the lines), and everything they find goes into one report.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "checker/LogChecker.h"
#include "checker/internal/Grammar.h"
#include "checker/internal/Phases.h"
#include "checker/internal/Protocol.h"
#include "checker/internal/Sink.h"
#include "checker/internal/StateTable.h"
#include "checker/internal/ThreadNames.h"

namespace logcheck {

class Checker {
 public:
  // `onLine`, when given, sees each line's event as it is judged, whether or
  // not the options record the events in the report.
  Checker(const CheckOptions& options, CheckReport* report, bool writersKnown,
          std::function<void(const LineEvent&)> onLine = {});

  // A violation found by a front end (the grammar's, or the end of the log).
  void violation(Position at, std::string what, int writer = -1, Story story = {}) {
    sink_.add(at, std::move(what), writer, std::move(story));
  }
  // The subject of a message: a thread, named at the end (see ThreadNames).
  static std::string who(int writer) { return ThreadNames::who(writer); }

  // The report's violations so far, their threads named as far as known.
  std::vector<Violation> violationsSoFar() const {
    std::vector<Violation> copy = report_.violations;
    sink_.resolve(copy);
    return copy;
  }

  Line lineOf(const grammar::Token& t, Position at, int writer, size_t piece) const;

  // A line found between the pieces of `outer` (checkLog only; checkPieces
  // checks the same rule piece by piece).
  void intruder(const grammar::Token& t, const grammar::Token& outer, Position at);

  void line(const Line& l);

  // With the writers known: `writer` has written the first piece of a count
  // line of `kind` at `at`, and not yet its last.
  void countBegun(int writer, LineKind kind, Position at) {
    table_.countBegun(writer, kind == LineKind::kCountOut, at);
  }

  // The end of the log, at `end`.
  void finish(Position end);

 private:
  void countOps(LineKind kind);

  const CheckOptions& opt_;
  CheckReport& report_;
  CheckStats& stats_;
  const bool writersKnown_;
  std::function<void(const LineEvent&)> onLine_;
  ThreadNames names_;
  ViolationSink sink_;
  Phases phases_;
  StateTable table_;
  WriterProtocol protocol_;
  LineOrder order_;
};

}  // namespace logcheck
