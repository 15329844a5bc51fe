// phus-sim --seeds: a sweep over many seeds, shared out to
// worker processes, each with a pool of runs, and summed up in the parent.
#pragma once

#include <string>

#include "sim/app/Request.h"

namespace sim {

// Runs the seeds of `request` on `jobs` workers (0: one for each CPU this
// process may use; never more than kJobsPerCpu for each), prints the summary;
// returns the exit status.
int runSweep(const RunRequest& request, unsigned jobs);

}  // namespace sim
