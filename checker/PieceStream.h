// Checks a log piece by piece as it is written, without keeping it: the
// checker of checkPieces() (which is built on it) for logs too long to keep
// whole, such as a simulated run of a thousand hours.
//
// It keeps only what a judgement still needs: each writer's unfinished line,
// the state of the house and of each writer, and the first violations. Not
// thread-safe; one stream per log.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "checker/LogChecker.h"

namespace logcheck {

class PieceStream {
 public:
  // `onLine`, when given, sees each recognised line as it is judged (its
  // `piece` is the index of the add() that completed it), whether or not
  // `options` records the events in the report.
  explicit PieceStream(const CheckOptions& options = {},
                       std::function<void(const LineEvent&)> onLine = {});
  ~PieceStream();
  PieceStream(const PieceStream&) = delete;
  PieceStream& operator=(const PieceStream&) = delete;

  // The next insertion and the thread that wrote it (see Piece).
  void add(int writer, std::string_view text);

  // The end of the log: the checks of its end, then the report. `complete`
  // stands for CheckOptions::complete, which only the end needs: a stream
  // learns at its end whether the log was cut short. Call once; add() is not
  // called after it.
  CheckReport finish(bool complete);

  // So far: the bytes added, the newlines among them, the report's stats, all
  // the violations found, and a copy of the ones kept
  // (CheckOptions::maxViolations) with the threads named as far as known.
  size_t bytes() const;
  size_t newlines() const;
  const CheckStats& stats() const;
  size_t totalViolations() const;
  std::vector<Violation> violationsSoFar() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace logcheck
