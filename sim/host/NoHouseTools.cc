// The tools for building a house of one's own on the hosts that build none
// (Windows, the browser): buildsHouses() there says so, and phus-sim makes
// none of these calls (see sim/host/Host.h). Each refuses, so that a caller
// that made one all the same would fail, not act.
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "sim/host/Host.h"

namespace sim {

std::optional<std::string> fileVersion(const std::string& /*path*/) {
  errno = ENOSYS;
  return std::nullopt;
}

}  // namespace sim
