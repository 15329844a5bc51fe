// A student's house built into its runner without handing over to it, for a
// class's check, which runs many runners itself.
#pragma once

#include <string>

namespace sim {

struct HouseBuild {
  int status = 0;          // kExitClean: built; else the status --house would end with
  std::string message;     // not built: why, one line
  std::string runner;      // built: the runner's path in the cache
  int compilerSignal = 0;  // the signal that killed the compiler, 0 if none
};

// Builds `houseFile` (and a PHus.h beside it) as phus-sim --house does, or
// finds it in the cache; the compiler's messages go to the file
// `messagesFile`. Safe to call from several threads at once.
HouseBuild buildOwnHouse(const std::string& houseFile, const std::string& messagesFile);

}  // namespace sim
