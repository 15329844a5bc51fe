// phus-sim --seeds: a sweep over many seeds, shared out to
// worker processes, each with a pool of runs, and summed up in the parent.
#pragma once

#include <string>
#include <vector>

#include "sim/app/Request.h"

namespace sim {

// Runs the seeds of `request` on `jobs` workers (0: one for each CPU this
// process may use; never more than kJobsPerCpu for each), prints the summary;
// with `reports` (NAME.csv or NAME.json files), writes the house's row of a
// class's table to each; returns the exit status.
int runSweep(const RunRequest& request, unsigned jobs,
             const std::vector<std::string>& reports = {});

}  // namespace sim
