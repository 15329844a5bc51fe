// Internal to sim/. A run of the program checked and analysed while its
// record arrives, piece by piece: nothing of the run is kept but what the
// checker still needs and, when a picture is asked for, what it draws.
#pragma once

#include <cstdint>
#include <string_view>

#include "checker/LogChecker.h"
#include "checker/PieceStream.h"
#include "sim/Analysis.h"
#include "sim/Run.h"

namespace sim {

struct CheckedRun {
  RunEnd end;
  logcheck::CheckReport report;
  RunAnalysis analysis;
};

class RunWatcher : public RunSink {
 public:
  RunWatcher(uint64_t seed, bool keepDrawing);

  // `also` sees every piece after the checker has (a printer); set before
  // the run.
  void passTo(RunSink* also) { also_ = also; }

  void piece(int writer, uint64_t timeMs, std::string_view text) override;
  void end(EndReason reason, int exitCode, uint64_t timeMs) override;
  bool stopped() const override { return also_ != nullptr && also_->stopped(); }

  // The checker's stats so far (the writers' kinds, for their names).
  const logcheck::CheckStats& stats() const { return checker_.stats(); }

  // After the run, which ended as `end` says: the verdict and the analysis.
  CheckedRun finish(const RunEnd& end);

 private:
  RunAnalyser analyser_;
  logcheck::PieceStream checker_;
  RunSink* also_ = nullptr;
  uint64_t nowMs_ = 0;  // the time of the piece being checked
};

}  // namespace sim
