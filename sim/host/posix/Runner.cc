// The hand-over to another runner on Linux: exec, so that the runner takes
// this process's place, its standard handles and its status (see
// sim/host/Host.h).
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "sim/host/Host.h"

namespace sim {

std::optional<int> handOverToRunner(const std::string& house, char** argv) {
  const std::string name = "/phus-sim-broken-" + house;
  std::string path = executableDirectory() + name;
  if (access(path.c_str(), X_OK) != 0) {
    path = executableDirectory() + "/" PHUS_SIM_RUNNER_DIR + name;
  }
  return handOverTo(path, argv);
}

}  // namespace sim
