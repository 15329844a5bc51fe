// What phus-sim's exit status means; each status one thing. When several
// apply, the highest is given.
#pragma once

#include "sim/app/ExitStatus.h"
#include "sim/host/Host.h"

namespace sim {

enum ExitStatus : int {
  kExitClean = 0,         // every run checked clean
  kExitViolation = 1,     // a violation was found
  kExitUsage = 2,         // bad usage: the command line cannot be run (here)
  kExitOutputFailed = 3,  // an output could not be written
  kExitRunFailed = 4,     // a run could not be carried out
  // --play ended by Ctrl-C: the shell's status for a program that SIGINT
  // ended, which is what the person asked for.
  kExitInterrupted = 130,
};

// The processes a host makes for itself end with the statuses that mean the
// same thing here, so that a person who sees one reads it in the one table.
static_assert(kHostProcessDone == kExitClean);
static_assert(kHostProcessRefused == kExitUsage);
static_assert(kHostProcessFailed == kExitRunFailed);

// The environment variable in which phus-sim names its own directory for the
// runner of a --house it hands over to, which lies elsewhere (its replay
// lines name that phus-sim; see commandName() in sim/host/Host.h).
inline constexpr const char* kHandedOverFrom = "PHUS_SIM_HANDED_OVER_FROM";

}  // namespace sim
