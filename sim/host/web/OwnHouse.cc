// phus-sim --house in the browser: not available, since there is no compiler
// to build a house with (see sim/host/Host.h). A house of one's own
// reaches the page through the build instead: the CMake option
// PHUS_HOUSE_FILE makes it the real house of that build's page.
#include <iostream>
#include <string>

#include "sim/app/HouseBuild.h"
#include "sim/host/Host.h"

namespace sim {

int runOwnHouse(const std::string& /*houseFile*/, char** /*argv*/) {
  std::cerr << "phus-sim: --house needs a C++ compiler, which the browser does not have; build"
               " the page with -DPHUS_HOUSE_FILE=FILE (see the README), or run phus-sim --house"
               " on Linux\n";
  return kExitRunFailed;
}

HouseBuild buildOwnHouse(const std::string& /*houseFile*/, const std::string& /*messagesFile*/) {
  HouseBuild build;
  build.status = kExitRunFailed;
  build.message = "the browser builds no houses";
  return build;
}

}  // namespace sim
