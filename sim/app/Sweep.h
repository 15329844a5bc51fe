// phus-sim --seeds: a sweep over many seeds, shared out to
// worker processes, each with a pool of runs, and summed up in the parent.
#pragma once

#include <string>

#include "sim/app/Cli.h"

namespace sim {

// Runs the seeds of `options`, prints the summary; returns the exit status.
int runSweep(const Options& options, const std::string& house);

}  // namespace sim
