// What runs came to and how phus-sim reports it: each
// seed's outcome, the totals over a sweep, and the summary that prints them.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "checker/LogChecker.h"
#include "sim/app/Cli.h"

namespace sim {

struct CarTotals {
  uint64_t operations = 0, completed = 0, waited = 0, cutShort = 0, waitMs = 0;

  CarTotals& operator+=(const CarTotals& other) {
    operations += other.operations;
    completed += other.completed;
    waited += other.waited;
    cutShort += other.cutShort;
    waitMs += other.waitMs;
    return *this;
  }
};

// What one seed came to, small enough to send from a worker to the parent.
struct SeedOutcome {
  uint64_t seed = 0;
  uint64_t lines = 0;
  uint64_t violations = 0;
  bool failedRun = false;  // the run could not be carried out (see runFailed)
  std::string firstViolation;
  uint64_t timesFull = 0, timesEmpty = 0, fullMs = 0, emptyMs = 0, durationMs = 0;
  std::map<std::string, CarTotals> cars;
};

// "line 7 (byte 123), ind1: what": a violation as the summary and --log
// show it.
std::string describeViolation(const logcheck::Violation& v, const logcheck::CheckStats& stats);

// The story of `v`, one line each ("line 5: ud takes ...") after `indent`; empty
// when it has none.
std::string describeStory(const logcheck::Violation& v, const std::string& indent);

// The outcomes of many seeds added up; the seeds with violations kept.
struct Totals {
  uint64_t runs = 0, lines = 0, violations = 0;
  uint64_t timesFull = 0, timesEmpty = 0, fullMs = 0, emptyMs = 0, durationMs = 0;
  std::map<std::string, CarTotals> cars;
  uint64_t failedRuns = 0;          // runs that could not be carried out
  std::vector<SeedOutcome> failed;  // runs with violations, by seed

  void add(SeedOutcome outcome);
};

// Hours as the command line takes them back: "1", "0.5", "0.0001".
std::string hoursText(double hours);

// The command that runs the seed alone, with its log and writers, as it runs
// from where the person is (see commandName()).
std::string replayCommand(uint64_t seed, const Options& options);

// The summary of `totals`: the runs, lines, violations (each with its replay),
// how often and how long the house was full and empty, and each car thread's
// waits. `jobs` 0: a single run, without the sweep's jobs and time.
void printSummary(std::ostream& out, Totals& totals, const Options& options,
                  const std::string& house, uint64_t firstSeed, unsigned jobs, double wallSeconds);

}  // namespace sim
