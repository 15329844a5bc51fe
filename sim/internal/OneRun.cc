// One seed of the program: run, checked, printed as its log (with or without
// each line's writers) or as a summary of one run, and drawn.
#include "sim/internal/OneRun.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <vector>

#include "driver/Driver.h"
#include "sim/ProgramMachine.h"
#include "sim/Svg.h"

namespace sim {

// The one entry point of both ways to run: runOne() gives it to runIsolated(), and each worker of
// a sweep to its RunPool.
int runProgram() { return phusMain(); }

// The steps build on each other: the check reads the run in its final place, and the analysis
// reads both the run and the report. The result owns all three, so the log can still be printed
// from the pieces afterwards.
CheckedRun checkRun(uint64_t seed, RunResult run) {
  CheckedRun checked;
  checked.run = std::move(run);
  checked.report = checkProgramRun(checked.run);
  checked.analysis = analyseRun(seed, checked.run, checked.report, kPladser);
  return checked;
}

// Keeps the counts and the text of one violation but none of the pieces, so that a worker has
// little to send for each seed.
SeedOutcome outcomeOf(const CheckedRun& checked) {
  SeedOutcome outcome;
  outcome.seed = checked.analysis.seed;
  outcome.lines = checked.report.stats.lines;
  // This counts all violations found, which can be more than the report keeps in its list;
  // runOne() prints the difference.
  outcome.violations = checked.report.totalViolations;
  if (!checked.report.violations.empty()) {
    outcome.firstViolation =
        describeViolation(checked.report.violations.front(), checked.report.stats);
  }
  outcome.timesFull = checked.analysis.timesFull;
  outcome.timesEmpty = checked.analysis.timesEmpty;
  outcome.fullMs = checked.analysis.fullMs;
  outcome.emptyMs = checked.analysis.emptyMs;
  outcome.durationMs = checked.analysis.durationMs;
  for (const CarActivity& car : checked.analysis.cars) {
    // Added and not assigned, so entries that share a name are summed. The braces fill the totals
    // by position, so their order matters.
    outcome.cars[car.name] += {car.operations, car.completed, car.waited, car.cutShort, car.waitMs};
  }
  return outcome;
}

namespace {

// Each line of the log, prefixed with the threads that wrote its bytes.
std::string logWithThreads(const CheckedRun& checked) {
  std::string out;
  std::string line;
  // The writers of the current line, each once, in the order of their first byte: a line written
  // by A, then B, then A again begins with [A+B].
  std::vector<int> writers;
  const auto endLine = [&](bool newline) {
    std::string names;
    for (int writer : writers) {
      names += names.empty() ? "" : "+";
      names += carName(checked.report.stats, writer);
    }
    char prefix[64];
    (void)std::snprintf(prefix, sizeof prefix, "[%s] ", names.c_str());
    out += prefix;
    out += line;
    if (newline) {
      out += '\n';
    }
    line.clear();
    writers.clear();
  };
  for (const logcheck::Piece& piece : checked.run.pieces) {
    for (char c : piece.text) {
      // Done before the test for the newline, so a thread that wrote only the line's end is named
      // too.
      if (std::find(writers.begin(), writers.end(), piece.writer) == writers.end()) {
        writers.push_back(piece.writer);
      }
      if (c == '\n') {
        endLine(true);
      } else {
        line += c;
      }
    }
  }
  // A log that stops in the middle of a line keeps that last part, and no newline is made up for
  // it. After a final newline `line` is empty and nothing is added.
  if (!line.empty()) {
    endLine(false);
  }
  return out;
}

}  // namespace

int runOne(const Options& options, const std::string& house) {
  const uint64_t seed = *options.seed;
  CheckedRun checked = checkRun(seed, runIsolated(programConfig(seed, options.hours), runProgram));
  if (!options.svg.empty()) {
    std::ofstream file(options.svg, std::ios::binary);
    std::string title =
        "P-hus, seed " + std::to_string(seed) + ", " + hoursText(options.hours) + " h";
    if (house != "real") {
      title += ", broken house '" + house + "'";
    }
    file << renderSvg(checked.analysis, kPladser, title);
    // One test covers both failures: a stream that did not open refuses the write and is in the
    // failed state here as well.
    if (!file) {
      std::cerr << "phus-sim: cannot write " << options.svg << "\n";
      return 1;
    }
  }
  if (options.log) {
    std::cout << (options.threads ? logWithThreads(checked) : checked.run.log());
    // Flushed before the violations, so that they follow the log when both streams go to the same
    // place.
    std::cout.flush();
    for (const logcheck::Violation& v : checked.report.violations) {
      std::cerr << "phus-sim: violation at " << describeViolation(v, checked.report.stats) << "\n";
    }
    if (checked.report.totalViolations > checked.report.violations.size()) {
      std::cerr << "phus-sim: and "
                << checked.report.totalViolations - checked.report.violations.size() << " more\n";
    }
  } else {
    // Totals of a single outcome let one run share the sweep's summary. The two zeros stand where
    // runSweep() passes its number of workers and the time taken.
    Totals totals;
    totals.add(outcomeOf(checked));
    printSummary(std::cout, totals, options, house, seed, 0, 0);
    for (const logcheck::Violation& v : checked.report.violations) {
      std::cout << "  " << describeViolation(v, checked.report.stats) << "\n";
    }
  }
  return checked.report.ok() ? 0 : 1;
}

}  // namespace sim
