// phus-sim: runs the whole program on the simulator, one seed or many, checks
// every log and reports what happened. See --help.
//
// Each executable that calls simMain() links exactly one house: the real one
// (phus-sim) or one of the houses broken on purpose (phus-sim-broken-NAME).
// phus-sim hands `--broken NAME` over to the executable of that house, which
// it finds next to itself.
#pragma once

namespace sim {

// `house` is the name of the house this executable links: "real" or the name
// of a broken house. Returns the exit status that phus-sim --help lists (see
// ExitStatus in sim/app/Cli.h).
int simMain(int argc, char** argv, const char* house);

}  // namespace sim
