// phus-sim --house FILE: a student's own version of parking/PHus.cc run as
// the real house is.
#pragma once

#include <string>

namespace sim {

// Builds the house in `houseFile` (and a PHus.h beside it, when there is one)
// into a runner around our car threads and driver, as the broken houses'
// runners are, keeps it in the user's cache, and hands it the command line
// `argv` (which prints replay lines that name --house FILE). Returns only
// when it cannot run the house, after a line on standard error saying why:
// kExitUsage when the file cannot be read or does not compile (the
// compiler's messages come first), or this host builds no houses;
// kExitRunFailed when there is no compiler or the cache cannot be used
// safely.
int runOwnHouse(const std::string& houseFile, char** argv);

}  // namespace sim
