// The environment of a POSIX process (see sim/host/Host.h).
#include <cstdlib>
#include <optional>
#include <string>

#include "sim/host/Host.h"

namespace sim {

std::optional<std::string> environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

bool setEnvironment(const char* name, const std::string& value) {
  return setenv(name, value.c_str(), 1) == 0;
}

}  // namespace sim
