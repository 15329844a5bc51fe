// RunProcesses for the hosts where no run can start from another's state:
// Windows has no fork, so each run is a process started afresh from the
// executable; in the browser each run is a new instance of the module, cheap
// beside a process, and nothing can be copied from one to the next. Each run
// is then runInOwnProcess(), and there is nothing to keep between runs (see
// sim/host/Host.h).
#include <string_view>

#include "sim/host/Host.h"

namespace sim {

struct RunProcesses::State {};

RunProcesses::RunProcesses(const RunServer& /*serve*/) {}

RunProcesses::~RunProcesses() = default;

ProcessEnd RunProcesses::run(std::string_view settings, const RecordTaker& take) {
  return runInOwnProcess(settings, nullptr, take);
}

}  // namespace sim
