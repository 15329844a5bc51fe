// phus-sim --house on Windows: not built here (see sim/internal/OwnHouse.h).
// A student on Windows checks a house in the source tree instead, as the
// README says.
#include <iostream>

#include "sim/internal/Cli.h"
#include "sim/internal/OwnHouse.h"

namespace sim {

int runOwnHouse(const Options& /*options*/, char** /*argv*/) {
  std::cerr << "phus-sim: --house is not available on Windows; put the house in the source tree's"
               " parking/PHus.cc and build phus-sim there (see the README)\n";
  return kExitUsage;
}

}  // namespace sim
