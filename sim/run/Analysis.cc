// A run's check options and end, and the occupancy and waits gathered line by
// line (see Analysis.h).
#include "sim/run/Analysis.h"

#include "checker/PieceStream.h"
#include "sim/run/HouseFaults.h"

namespace sim {

logcheck::CheckOptions programCheckOptions(const RunEnd& end) {
  logcheck::CheckOptions options;
  options.wholeRun = true;
  options.complete = end.ended();
  // Simulated code takes no time, so no operation can open after the grace
  // second has passed.
  options.strictStop = true;
  return options;
}

// Adds up to two violations: one for output of the house's own, then one for how the run ended,
// where a fault takes the place of the plain description. A run that ended with status 0, no fault
// and no output of its own adds nothing.
void addEndViolation(const RunEnd& end, size_t bytes, size_t newlines,
                     logcheck::CheckReport* report) {
  const auto add = [&](logcheck::Violation violation) {
    // A full list takes no more entries, but the total below still counts, so it may exceed the
    // list's size.
    if (report->violations.size() < logcheck::CheckOptions{}.maxViolations) {
      report->violations.push_back(std::move(violation));
    }
    ++report->totalViolations;
  };
  if (!end.ownOutput.empty()) {
    logcheck::Violation violation =
        ownOutputViolation(end.ownOutputBy, end.ownOutput, report->stats, bytes);
    if (violation.line == 0) {
      violation.line = newlines + 1;
    }
    add(std::move(violation));
  }
  if (end.fault) {
    // The fault that stopped the run says more than how it stopped.
    add(faultViolation(*end.fault, report->stats, end.exitCode, bytes));
    return;
  }
  if (end.ended() && end.exitCode == 0) {
    return;
  }
  logcheck::Violation violation;
  violation.offset = bytes;
  violation.line = newlines + 1;
  violation.what = "the program " + end.endDescription();
  if (report->violations.size() < logcheck::CheckOptions{}.maxViolations) {
    report->violations.push_back(violation);
  }
  ++report->totalViolations;
}

logcheck::CheckReport checkProgramRun(const RunResult& run) {
  logcheck::CheckOptions options = programCheckOptions(run);
  // The page of a run is drawn from report.events, so the events have to be recorded.
  options.recordEvents = true;
  logcheck::PieceStream stream(options);
  for (const logcheck::Piece& piece : run.pieces) {
    stream.add(piece.writer, piece.text);
  }
  const size_t bytes = stream.bytes();
  const size_t newlines = stream.newlines();
  logcheck::CheckReport report = stream.finish(options.complete);
  addEndViolation(run, bytes, newlines, &report);
  return report;
}

std::string carName(const logcheck::CheckStats& stats, int writer) {
  std::string name = logcheck::threadName(stats, writer);
  return name.empty() ? std::string("T").append(std::to_string(writer)) : name;
}

RunAnalyser::RunAnalyser(uint64_t seed, int32_t pladser, bool keepDrawing)
    : pladser_(pladser), keepDrawing_(keepDrawing) {
  analysis_.seed = seed;
  if (keepDrawing_) {
    analysis_.occupancy.push_back({0, 0});
  }
}

void RunAnalyser::line(const logcheck::LineEvent& event, uint64_t atMs) {
  using logcheck::LineKind;
  switch (event.kind) {
    case LineKind::kCountIn:
    case LineKind::kCountOut: {
      countChange(atMs, event.biler);
      auto waiting = waitingSince_.find(event.writer);
      if (waiting != waitingSince_.end()) {
        CarActivity& car = cars_[event.writer];
        if (keepDrawing_) {
          car.waits.push_back({waiting->second, atMs, false});
        }
        // A wait from 1000 to a count line at 1250 adds 250 ms. The difference is unsigned, so a
        // writer's times must not run backwards.
        car.waitMs += atMs - waiting->second;
        waitingSince_.erase(waiting);
      }
      break;
    }
    case LineKind::kFullWait:
    case LineKind::kEmptyWait:
      waitingSince_.emplace(event.writer, atMs);  // keeps the first of a wait
      break;
    default:
      break;
  }
}

// The time since the last change goes to full or empty by the count it had.
void RunAnalyser::countChange(uint64_t atMs, int32_t biler) {
  // The old count held for this span: with 10 places, a change from 10 to 9 at 800 ms after one at
  // 500 ms adds 300 ms to fullMs. A time before the last change adds nothing.
  const uint64_t span = atMs > last_.atMs ? atMs - last_.atMs : 0;
  if (last_.biler >= pladser_) {
    analysis_.fullMs += span;
  } else if (last_.biler <= 0) {
    analysis_.emptyMs += span;
  }
  last_ = {atMs, biler};
  if (keepDrawing_) {
    analysis_.occupancy.push_back(last_);
  }
}

RunAnalysis RunAnalyser::finish(uint64_t endMs, const logcheck::CheckStats& stats) {
  analysis_.durationMs = endMs;
  // Waits that no count line closed last until the end of the run and are marked as cut short.
  for (const auto& [writer, since] : waitingSince_) {
    CarActivity& car = cars_[writer];
    if (keepDrawing_) {
      car.waits.push_back({since, endMs, true});
    }
    car.waitMs += endMs - since;
  }
  for (const auto& [writer, writerStats] : stats.perWriter) {
    // Writers of unknown kind get no car here, but one that has waited is already in cars_ and
    // gets its name in the next loop.
    if (writerStats.kind == logcheck::CarKind::kUnknown) {
      continue;
    }
    CarActivity& car = cars_[writer];
    car.kind = writerStats.kind;
    car.name = carName(stats, writer);
    car.operations = writerStats.operations;
    car.completed = writerStats.completed;
    car.waited = writerStats.waited;
    car.cutShort = writerStats.cutShort;
  }
  for (auto& [writer, car] : cars_) {
    car.writer = writer;
    if (car.name.empty()) {
      car.name = carName(stats, writer);
    }
    analysis_.cars.push_back(std::move(car));
  }
  analysis_.timesFull = stats.timesFull;
  analysis_.timesEmpty = stats.timesEmpty;
  // The time after the last change, as if the count changed again at the end.
  const CountStep kept = last_;
  const bool keep = keepDrawing_;
  // Switched off so that the made-up change at the end counts in fullMs or emptyMs without adding
  // a step to the occupancy.
  keepDrawing_ = false;
  countChange(endMs, kept.biler);
  keepDrawing_ = keep;
  // The result is moved out, so finish() is to be called once.
  return std::move(analysis_);
}

}  // namespace sim
