// Internal to sim/. phus-sim --house FILE: a student's own version of
// parking/PHus.cc (and a PHus.h beside it, when there is one) built into a
// runner around our car threads and driver, as the broken houses' runners are,
// kept in a cache, and run with the rest of the command line.
#pragma once

#include <string>

#include "sim/internal/Cli.h"

namespace sim {

// Builds the runner of options.house unless the cache holds it, then hands
// the command line `argv` over to it (which prints replay lines that name
// --house FILE). Returns only when it cannot run the house: kExitUsage when
// the file cannot be read or does not compile (the compiler's messages on
// standard error, then one line), kExitRunFailed when there is no compiler
// or the cache cannot be used safely, each after a line saying why.
int runOwnHouse(const Options& options, char** argv);

}  // namespace sim
