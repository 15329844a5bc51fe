// A run checked and analysed as it arrives (see Watch.h).
#include "sim/app/Watch.h"

#include <algorithm>

#include "driver/Driver.h"
#include "sim/app/ExitStatus.h"
#include "sim/run/ProgramMachine.h"

namespace sim {
namespace {

// The program's house, whatever the checker's default.
logcheck::CheckOptions programOptions(bool keepEvents) {
  // No run has ended yet, so an empty RunEnd stands in; finish() asks again with the real one for
  // `complete`.
  logcheck::CheckOptions options = programCheckOptions(RunEnd{});
  options.pladser = kPladser;
  options.recordEvents = keepEvents;
  return options;
}

}  // namespace

// The checker's callback holds `this`, so a watcher must stay where it was built.
RunWatcher::RunWatcher(uint64_t seed, bool keepDrawing, bool keepEvents)
    : analyser_(seed, kPladser, keepDrawing),
      // Every line the checker judges was completed by the piece it is
      // checking now, so that piece's time is the line's.
      checker_(programOptions(keepEvents), [this](const logcheck::LineEvent& event) {
        analyser_.line(event, nowMs_);
        if (judged_) {
          judged_(event);
        }
      }) {}

void RunWatcher::piece(int writer, uint64_t timeMs, std::string_view text) {
  // Set before add(), whose callback reads it: a line begun by a piece at 30 ms and completed by
  // one at 40 ms is timed 40.
  nowMs_ = timeMs;
  checker_.add(writer, text);
  for (RunSink* also : also_) {
    also->piece(writer, timeMs, text);
  }
}

void RunWatcher::phase(int thread, uint64_t timeMs, PhaseKind kind, uint32_t argument) {
  for (RunSink* also : also_) {
    also->phase(thread, timeMs, kind, argument);
  }
}

void RunWatcher::choices(const Choice* made, size_t count) {
  for (RunSink* also : also_) {
    also->choices(made, count);
  }
}

void RunWatcher::fault(const HouseFault& fault) {
  for (RunSink* also : also_) {
    also->fault(fault);
  }
}

void RunWatcher::ownOutput(const OwnOutputNote& note, std::string_view text) {
  for (RunSink* also : also_) {
    also->ownOutput(note, text);
  }
}

void RunWatcher::end(EndReason reason, int exitCode, uint64_t timeMs) {
  // Only passed on; the checker is closed in finish(), which has the whole RunEnd.
  for (RunSink* also : also_) {
    also->end(reason, exitCode, timeMs);
  }
}

bool RunWatcher::stopped() const {
  // One sink that wants to stop ends the run for all. With no sinks this is false: a violation
  // alone stops nothing here.
  return std::any_of(also_.begin(), also_.end(),
                     [](const RunSink* also) { return also->stopped(); });
}

CheckedRun RunWatcher::finish(const RunEnd& end) {
  CheckedRun checked;
  checked.end = end;
  // Both counts are read before checker_.finish() closes the stream, and then go to
  // addEndViolation().
  const size_t bytes = checker_.bytes();
  const size_t newlines = checker_.newlines();
  checked.report = checker_.finish(programCheckOptions(end).complete);
  addEndViolation(end, bytes, newlines, &checked.report);
  // Comes last, since it takes the stats from the finished report.
  checked.analysis = analyser_.finish(end.endTimeMs, checked.report.stats);
  return checked;
}

int runProgram() { return phusMain(); }

RunConfig configFor(const RunRequest& request, uint64_t seed) {
  RunConfig config = programConfig(seed, request.hours);
  config.limits.mutexWaitMs = request.waitLimitMs;
  config.limits.progressMs = request.progressLimitMs;
  // A given run wins over `search`, and brings its own freeRandom in place of the request's. With
  // neither, choiceOrigin stays as programConfig() set it.
  if (request.choiceRun) {
    config.choiceOrigin = RunConfig::ChoiceOrigin::kGiven;
    config.choices = request.choiceRun->choices;
    config.freeRandom = request.choiceRun->freeRandom;
  } else {
    if (request.search) {
      config.choiceOrigin = RunConfig::ChoiceOrigin::kSearch;
    }
    config.freeRandom = request.freeRandom;
  }
  return config;
}

CheckedRun checkRun(const RunRequest& request, uint64_t seed, RunPool& pool) {
  RunWatcher watcher(seed, /*keepDrawing=*/false);
  const RunEnd end = pool.run(configFor(request, seed), watcher);
  return watcher.finish(end);
}

// The exit code plays no part: a recorded run that exits with 3 and no signal has not failed.
bool runFailed(const RunEnd& end) { return !end.recorded || end.signal != 0; }

int statusOf(const CheckedRun& checked) {
  // Tested before the report, so a run ended by a signal gives kExitRunFailed even when violations
  // were found.
  if (runFailed(checked.end)) {
    return kExitRunFailed;
  }
  return checked.report.ok() ? kExitClean : kExitViolation;
}

}  // namespace sim
