// A run checked and analysed as it arrives (see Watch.h).
#include "sim/internal/Watch.h"

#include "driver/Driver.h"

namespace sim {
namespace {

// The program's house, whatever the checker's default.
logcheck::CheckOptions programOptions() {
  logcheck::CheckOptions options = programCheckOptions(RunEnd{});
  options.pladser = kPladser;
  return options;
}

}  // namespace

RunWatcher::RunWatcher(uint64_t seed, bool keepDrawing)
    : analyser_(seed, kPladser, keepDrawing),
      // Every line the checker judges was completed by the piece it is
      // checking now, so that piece's time is the line's.
      checker_(programOptions(),
               [this](const logcheck::LineEvent& event) { analyser_.line(event, nowMs_); }) {}

void RunWatcher::piece(int writer, uint64_t timeMs, std::string_view text) {
  nowMs_ = timeMs;
  checker_.add(writer, text);
  if (also_ != nullptr) {
    also_->piece(writer, timeMs, text);
  }
}

void RunWatcher::end(EndReason reason, int exitCode, uint64_t timeMs) {
  if (also_ != nullptr) {
    also_->end(reason, exitCode, timeMs);
  }
}

CheckedRun RunWatcher::finish(const RunEnd& end) {
  CheckedRun checked;
  checked.end = end;
  const size_t bytes = checker_.bytes();
  const size_t newlines = checker_.newlines();
  checked.report = checker_.finish(programCheckOptions(end).complete);
  addEndViolation(end, bytes, newlines, &checked.report);
  checked.analysis = analyser_.finish(end.endTimeMs, checked.report.stats);
  return checked;
}

}  // namespace sim
