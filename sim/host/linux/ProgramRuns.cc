// The program's runs on POSIX: forked, alone or from a pool's zygote; and
// the hand-over to another executable by exec (see ProgramRuns.h).
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "sim/app/Cli.h"
#include "sim/app/OneRun.h"
#include "sim/host/Host.h"
#include "sim/host/linux/ForkedRun.h"

namespace sim {

struct ProgramRuns::Pool {
  RunPool forked{runProgram};
};

RunEnd runProgramAlone(const RunConfig& config, RunSink& sink) {
  return runIsolated(config, runProgram, sink);
}

ProgramRuns::ProgramRuns() : pool_(std::make_unique<Pool>()) {}

ProgramRuns::~ProgramRuns() = default;

RunEnd ProgramRuns::run(const RunConfig& config, RunSink& sink) {
  return pool_->forked.run(config, sink);
}

void serveRunIfAsked(int /*argc*/, char** /*argv*/) {
  // A run's process is forked here; none is started with a command line.
}

int handOverToRunner(const std::string& house, char** argv) {
  const std::string name = "/phus-sim-broken-" + house;
  std::string path = executableDirectory() + name;
  if (access(path.c_str(), X_OK) != 0) {
    path = executableDirectory() + "/" PHUS_SIM_RUNNER_DIR + name;
  }
  std::cout.flush();
  execv(path.c_str(), argv);
  std::cerr << "phus-sim: cannot run " << path << ": " << std::strerror(errno) << "\n";
  return kExitRunFailed;
}

}  // namespace sim
