// Internal to sim/. One seed of the program: the run, its check and what it
// came to, and phus-sim --seed.
#pragma once

#include <cstdint>
#include <string>

#include "checker/LogChecker.h"
#include "sim/Analysis.h"
#include "sim/Run.h"
#include "sim/internal/Cli.h"
#include "sim/internal/Summary.h"

namespace sim {

struct CheckedRun {
  RunResult run;
  logcheck::CheckReport report;
  RunAnalysis analysis;
};

// The program itself, as the simulated main thread runs it.
int runProgram();

CheckedRun checkRun(uint64_t seed, RunResult run);

// What the sweep sends back of a checked run.
SeedOutcome outcomeOf(const CheckedRun& checked);

// phus-sim --seed: one run, its log or its summary, and its violations.
// Returns the exit status.
int runOne(const Options& options, const std::string& house);

}  // namespace sim
