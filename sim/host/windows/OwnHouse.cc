// phus-sim --house on Windows: not built here (see sim/host/Host.h).
// A student on Windows checks a house in the source tree instead, with the
// CMake option PHUS_HOUSE_FILE (see parking/CMakeLists.txt).
#include <iostream>
#include <string>

#include "sim/app/HouseBuild.h"
#include "sim/host/Host.h"

namespace sim {

int runOwnHouse(const std::string& /*houseFile*/, char** /*argv*/) {
  std::cerr << "phus-sim: --house is not available on Windows; configure the source tree with"
               " -DPHUS_HOUSE_FILE=FILE and build and run its phus-sim (see the README)\n";
  return kExitUsage;
}

HouseBuild buildOwnHouse(const std::string& /*houseFile*/, const std::string& /*messagesFile*/) {
  HouseBuild build;
  build.status = kExitRunFailed;
  build.message = "--class and --box are not available on Windows";
  return build;
}

}  // namespace sim
