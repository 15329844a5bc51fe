// phus-sim --house FILE --box: a single student's house run in the box for
// other people's code (sim/host/Box.h) instead of being handed the command
// line, as a teacher runs a house that is not their own.
#pragma once

#include <string>

namespace sim {

// Builds `houseFile` and runs its runner in the box with the command line
// `argv` (without --box), its output on phus-sim's own; returns the status
// to end with.
int runBoxedHouse(const std::string& houseFile, int argc, char** argv);

}  // namespace sim
