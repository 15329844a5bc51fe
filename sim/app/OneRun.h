// phus-sim --seed: one run of the program, checked as it arrives, and what
// the chosen outputs make of it (Output.h).
#pragma once

#include <memory>
#include <vector>

#include "sim/app/Output.h"
#include "sim/app/Request.h"

namespace sim {

// Runs the first seed of `request` and hands the checked run to `outputs`,
// in their order; returns the exit status.
int runOne(const RunRequest& request, const std::vector<std::unique_ptr<RunOutput>>& outputs);

}  // namespace sim
