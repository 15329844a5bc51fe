/*
 * Checks the log of a simulated run and turns the result into occupancy and waiting figures for
 * each car. checkProgramRun() has the checker record its events; analyseRun() walks those events
 * and looks up each one's time by its piece index, so the report must come from the same run.
 * carName() labels the cars from the report's per-writer statistics.
 */
#include "sim/Analysis.h"

#include <map>

namespace sim {

logcheck::CheckReport checkProgramRun(const RunResult& run) {
  logcheck::CheckOptions options;
  options.wholeRun = true;
  options.complete = run.ended();
  // Simulated code takes no time, so no operation can open after the grace
  // second has passed.
  options.strictStop = true;
  options.recordEvents = true;
  logcheck::CheckReport report = logcheck::checkPieces(run.pieces, options);
  if (!run.ended() || run.exitCode != 0) {
    std::string total = run.log();
    logcheck::Violation violation;
    violation.offset = total.size();
    violation.line = 1;
    for (char c : total) {
      violation.line += c == '\n' ? 1 : 0;
    }
    violation.what = "the program " + run.endDescription();
    // The list is capped but the total is not: a violation beyond maxViolations is dropped here
    // and still counted.
    if (report.violations.size() < options.maxViolations) {
      report.violations.push_back(violation);
    }
    ++report.totalViolations;
  }
  return report;
}

// Counts the kIndkoersel writers up to the wanted one in perWriter's order: if 3 and then 7 are of
// that kind, 7 becomes "ind2". A writer of unknown kind, or without statistics, gets "main" for 0
// and otherwise "T" with its number.
std::string carName(const logcheck::CheckStats& stats, int writer) {
  int inOrder = 0;
  for (const auto& [id, writerStats] : stats.perWriter) {
    if (writerStats.kind == logcheck::CarKind::kIndkoersel) {
      ++inOrder;
    }
    if (id == writer) {
      switch (writerStats.kind) {
        case logcheck::CarKind::kIndkoersel:
          return std::string("ind").append(std::to_string(inOrder));
        case logcheck::CarKind::kUdkoersel:
          return "ud";
        case logcheck::CarKind::kUnknown:
          break;
      }
    }
  }
  return writer == 0 ? std::string("main") : std::string("T").append(std::to_string(writer));
}

RunAnalysis analyseRun(uint64_t seed, const RunResult& run, const logcheck::CheckReport& report,
                       int32_t pladser) {
  using logcheck::LineKind;
  RunAnalysis analysis;
  analysis.seed = seed;
  analysis.durationMs = run.endTimeMs;
  analysis.occupancy.push_back({0, 0});

  std::map<int, CarActivity> cars;
  std::map<int, uint64_t> waitingSince;  // writers inside a wait
  const auto timeOf = [&run](const logcheck::LineEvent& event) {
    return event.piece < run.pieceTimesMs.size() ? run.pieceTimesMs[event.piece] : run.endTimeMs;
  };
  for (const logcheck::LineEvent& event : report.events) {
    const uint64_t at = timeOf(event);
    switch (event.kind) {
      case LineKind::kCountIn:
      case LineKind::kCountOut: {
        analysis.occupancy.push_back({at, event.biler});
        auto waiting = waitingSince.find(event.writer);
        if (waiting != waitingSince.end()) {
          CarActivity& car = cars[event.writer];
          car.waits.push_back({waiting->second, at, false});
          car.waitMs += at - waiting->second;
          waitingSince.erase(waiting);
        }
        break;
      }
      case LineKind::kFullWait:
      case LineKind::kEmptyWait:
        // Full waits at 100 and 200 ms followed by a count at 350 ms make one wait of 250 ms.
        waitingSince.emplace(event.writer, at);  // keeps the first of a wait
        break;
      default:
        break;
    }
  }
  // What is left never reached a count, so the run's end closes it and the flag is true.
  for (const auto& [writer, since] : waitingSince) {
    CarActivity& car = cars[writer];
    car.waits.push_back({since, run.endTimeMs, true});
    car.waitMs += run.endTimeMs - since;
  }

  for (const auto& [writer, stats] : report.stats.perWriter) {
    if (stats.kind == logcheck::CarKind::kUnknown) {
      continue;
    }
    CarActivity& car = cars[writer];
    car.writer = writer;
    car.name = carName(report.stats, writer);
    car.operations = stats.operations;
    car.completed = stats.completed;
    car.waited = stats.waited;
    car.cutShort = stats.cutShort;
  }
  // A writer of unknown kind that waited has an entry but no name yet.
  for (auto& [writer, car] : cars) {
    if (car.name.empty()) {
      car.writer = writer;
      car.name = carName(report.stats, writer);
    }
    analysis.cars.push_back(std::move(car));
  }

  analysis.timesFull = report.stats.timesFull;
  analysis.timesEmpty = report.stats.timesEmpty;
  // Each level lasts until the next entry, the last until the run's end. With pladser 10, levels 0
  // at 0 ms, 10 at 50 and 9 at 80 give emptyMs 50 and fullMs 30.
  for (size_t i = 0; i < analysis.occupancy.size(); ++i) {
    const uint64_t from = analysis.occupancy[i].atMs;
    const uint64_t to =
        i + 1 < analysis.occupancy.size() ? analysis.occupancy[i + 1].atMs : run.endTimeMs;
    const uint64_t span = to > from ? to - from : 0;
    if (analysis.occupancy[i].biler >= pladser) {
      analysis.fullMs += span;
    } else if (analysis.occupancy[i].biler <= 0) {
      analysis.emptyMs += span;
    }
  }
  return analysis;
}

}  // namespace sim
