// One seed of the program: phus-sim --seed, with its log,
// its summary or its picture, and the checked run the sweep's workers send
// back.
#pragma once

#include <cstdint>
#include <string>

#include "sim/app/Cli.h"
#include "sim/app/Summary.h"
#include "sim/app/Watch.h"
#include "sim/host/Host.h"
#include "sim/run/Run.h"

namespace sim {

// The program itself, as the simulated main thread runs it.
int runProgram();

// One seed in `runs`, checked as it runs; nothing of its log is kept.
CheckedRun checkRun(uint64_t seed, double hours, ProgramRuns& runs);

// What the sweep sends back of a checked run.
SeedOutcome outcomeOf(const CheckedRun& checked);

// A run could not be carried out: it left no end record, or a signal ended it.
bool runFailed(const RunEnd& end);

// The exit status that a checked run comes to (see ExitStatus).
int statusOf(const CheckedRun& checked);

// phus-sim --seed: one run, its log or its summary, and its violations.
// Returns the exit status.
int runOne(const Options& options, const std::string& house);

// Each violation of `report` on standard error, as --log and --play end.
void reportViolations(const logcheck::CheckReport& report);

}  // namespace sim
