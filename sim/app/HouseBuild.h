// A student's house built into its runner without handing over to it, for a
// class's check, which runs many runners itself.
#pragma once

#include <string>

#include "sim/host/HouseFiles.h"

namespace sim {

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

// Builds `houseFile` (and a PHus.h beside it) as phus-sim --house does, or
// finds it in the cache; the compiler's messages go to the file
// `messagesFile`. Safe to call from several threads at once.
HouseBuild buildOwnHouse(const std::string& houseFile, const std::string& messagesFile);

}  // namespace sim
