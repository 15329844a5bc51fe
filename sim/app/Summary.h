// How phus-sim sums up what runs came to: the totals over one run or a sweep,
// and the summary that prints them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "checker/LogChecker.h"
#include "sim/app/Outcome.h"
#include "sim/app/Request.h"

namespace sim {

// The outcomes of many seeds added up; the seeds with violations kept.
struct Totals {
  uint64_t runs = 0, lines = 0, violations = 0;
  uint64_t timesFull = 0, timesEmpty = 0, fullMs = 0, emptyMs = 0, durationMs = 0;
  std::map<std::string, CarTotals> cars;
  uint64_t failedRuns = 0;          // runs that could not be carried out
  std::vector<SeedOutcome> failed;  // runs with violations, by seed

  void add(SeedOutcome outcome);
};

// How a sweep went, for the summary's first line.
struct SweepTime {
  unsigned jobs = 0;
  double wallSeconds = 0;
};

// The summary of `totals`, the runs of `request`: the runs, lines, violations
// (each with its replay), how often and how long the house was full and
// empty, and each car thread's waits. `sweep`: a sweep's jobs and time, none
// for a single run.
void printSummary(std::ostream& out, Totals& totals, const RunRequest& request,
                  const std::optional<SweepTime>& sweep);

}  // namespace sim
