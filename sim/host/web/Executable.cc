// This executable's place and the name a replay line gives it, in the browser
// (see sim/host/Host.h): the page runs phus-sim itself, so a replay line
// names phus-sim as a person types it where it is installed.
#include <string>

#include "sim/host/Host.h"

namespace sim {

std::string executableDirectory() { return "/"; }

std::string commandName(const std::string& /*handedOverFrom*/) { return "phus-sim"; }

}  // namespace sim
