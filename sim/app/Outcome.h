// What one seed came to: small enough for a sweep's worker to send to the
// parent, and added up there (Summary.h).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "sim/app/Watch.h"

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

// What the summary counts of a checked run.
SeedOutcome outcomeOf(const CheckedRun& checked);

// The bytes of an outcome, as a sweep's worker sends them (native byte order:
// both ends are one executable), and the outcome read back. Bytes that do not
// read whole give the outcome as far as they read.
std::string encodeOutcome(const SeedOutcome& outcome);
SeedOutcome decodeOutcome(std::string_view bytes);

}  // namespace sim
