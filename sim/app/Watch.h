// A run of the program checked and analysed while its
// record arrives, piece by piece: nothing of the run is kept but what the
// checker still needs and, when a picture is asked for, what it draws.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "checker/LogChecker.h"
#include "checker/PieceStream.h"
#include "sim/app/Request.h"
#include "sim/run/Analysis.h"
#include "sim/run/Runs.h"

namespace sim {

struct CheckedRun {
  RunEnd end;
  logcheck::CheckReport report;
  RunAnalysis analysis;
};

class RunWatcher : public RunSink {
 public:
  // `keepDrawing`: keep the steps and waits that a picture draws.
  // `keepEvents`: keep every judged line in the report's events, for a page
  // that steps through the run line by line.
  RunWatcher(uint64_t seed, bool keepDrawing, bool keepEvents = false);

  // `also` sees the whole record after the checker has (a printer, a
  // keeper); set before the run. Sinks passed to in turn see it in turn.
  void passTo(RunSink* also) { also_.push_back(also); }
  // `judged` sees each line the checker judges, before the piece that
  // completes it is passed on; set before the run.
  void passLinesTo(std::function<void(const logcheck::LineEvent&)> judged) {
    judged_ = std::move(judged);
  }

  void piece(int writer, uint64_t timeMs, std::string_view text) override;
  void phase(int thread, uint64_t timeMs, PhaseKind kind, uint32_t argument) override;
  void choices(const Choice* made, size_t count) override;
  void fault(const HouseFault& fault) override;
  void ownOutput(const OwnOutputNote& note, std::string_view text) override;
  void end(EndReason reason, int exitCode, uint64_t timeMs) override;
  bool stopped() const override;

  // The checker's stats so far (the writers' kinds, for their names).
  const logcheck::CheckStats& stats() const { return checker_.stats(); }
  // The violations found so far, and a copy of those kept, their threads
  // named as far as known; a piece has been judged when the sinks passed to
  // see it.
  size_t totalViolations() const { return checker_.totalViolations(); }
  std::vector<logcheck::Violation> violationsSoFar() const { return checker_.violationsSoFar(); }

  // After the run, which ended as `end` says: the verdict and the analysis.
  CheckedRun finish(const RunEnd& end);

 private:
  RunAnalyser analyser_;
  logcheck::PieceStream checker_;
  std::vector<RunSink*> also_;
  std::function<void(const logcheck::LineEvent&)> judged_;
  uint64_t nowMs_ = 0;  // the time of the piece being checked
};

// The program itself, as the simulated main thread runs it.
int runProgram();

// The run that `request` asks for with `seed`: the console of its hours, and
// its choices from the seed, the search or the run given.
RunConfig configFor(const RunRequest& request, uint64_t seed);

// One seed of `request` from `pool`, checked as it runs; nothing of its log
// is kept.
CheckedRun checkRun(const RunRequest& request, uint64_t seed, RunPool& pool);

// A run could not be carried out: it left no end record, or a signal ended it.
bool runFailed(const RunEnd& end);

// The exit status that a checked run comes to (see ExitStatus).
int statusOf(const CheckedRun& checked);

}  // namespace sim
