// phus-sim --house FILE: a student's own version of parking/PHus.cc run as
// the real house is.
#pragma once

#include <string>

#include "sim/host/HouseFiles.h"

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

// A house built without handing over to it, for a class's check, which runs
// many runners itself.
struct HouseBuild {
  int status = 0;               // kExitClean: built; else the status --house would end with
  std::string message;          // not built: why, one line
  bool compilerSignal = false;  // not built because a signal killed the compiler
  // Built: the cache, held from the moment it was checked, and the runner's
  // name in it; its path for messages and argv[0].
  HeldDirectory cache;
  std::string runnerName;
  std::string runner;
};

// Builds `houseFile` (and a PHus.h beside it) as runOwnHouse() does, or finds
// it in the cache; the compiler's messages go to the file `messagesFile`
// (empty: standard error). Safe to call from several threads at once.
HouseBuild buildOwnHouse(const std::string& houseFile, const std::string& messagesFile);

}  // namespace sim
