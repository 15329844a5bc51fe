// phus-sim --class DIR, or several --house: every house of a class built,
// checked over the same seeds in the box for other people's code, and shown
// as one table (HouseRow.h), with the reports and pages asked for.
#pragma once

#include "sim/app/Cli.h"

namespace sim {

// Returns the exit status: kExitClean only when every house is clean;
// kExitViolation when one is not (broken, not built, stopped); kExitUsage
// when the houses cannot be found; kExitRunFailed when one could not be
// checked, or the box cannot be made and --unboxed was not given;
// kExitOutputFailed when a report or page could not be written.
int runClass(const Options& options);

}  // namespace sim
