// What a simulated run of the whole program came to: its check, the
// occupancy of the house over virtual time and the waits of each car thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "checker/LogChecker.h"
#include "sim/Run.h"

namespace sim {

// The checker's verdict on a whole run of the program. A run that did not end
// normally with status 0 gets a violation of its own for that.
logcheck::CheckReport checkProgramRun(const RunResult& run);

// One wait of a car, from its first waiting line to the count line of the same
// operation, or to the end of the run when the stop cut it short.
struct WaitSpan {
  uint64_t fromMs = 0;
  uint64_t toMs = 0;
  bool cutShort = false;
};

struct CarActivity {
  int writer = 0;
  std::string name;  // "ud", "ind1", "ind2": the driver's threads in start order
  size_t operations = 0;
  size_t completed = 0;
  size_t waited = 0;
  size_t cutShort = 0;
  uint64_t waitMs = 0;  // all waits together
  std::vector<WaitSpan> waits;
};

// The house's count after each change, with its time.
struct CountStep {
  uint64_t atMs = 0;
  int32_t biler = 0;
};

struct RunAnalysis {
  uint64_t seed = 0;
  uint64_t durationMs = 0;  // virtual time from the start to the end of the run
  std::vector<CountStep> occupancy;
  size_t timesFull = 0, timesEmpty = 0;
  uint64_t fullMs = 0, emptyMs = 0;  // time spent with the house full, empty
  std::vector<CarActivity> cars;     // by writer
};

// REQUIRES: `report` was made with CheckOptions::recordEvents from `run`.
RunAnalysis analyseRun(uint64_t seed, const RunResult& run, const logcheck::CheckReport& report,
                       int32_t pladser = 10);

// The driver's name for a car writer, from its kind and the order of writers.
std::string carName(const logcheck::CheckStats& stats, int writer);

}  // namespace sim
