// What a house of one's own is built with in the browser: nothing, since
// there is no compiler to build a house with (see sim/host/Host.h). A house
// of one's own reaches the page through the build instead: the CMake option
// PHUS_HOUSE_FILE makes it the real house of that build's page.
#include <string>
#include <string_view>

#include "sim/host/Host.h"

namespace sim {

bool buildsHouses(std::string* why) {
  *why =
      "--house needs a C++ compiler, which the browser does not have; build"
      " the page with -DPHUS_HOUSE_FILE=FILE (see the README), or run phus-sim --house"
      " on Linux";
  return false;
}

// The page's command line is held to the native one's, --help too.
std::string_view houseHelpHere() { return {}; }

}  // namespace sim
