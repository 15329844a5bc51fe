// phus-sim's entry: read the command line, hand a broken house over to its
// own executable, and run one seed or a sweep.
#include "sim/App.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "sim/internal/Cli.h"
#include "sim/internal/OneRun.h"
#include "sim/internal/Play.h"
#include "sim/internal/Self.h"
#include "sim/internal/Sweep.h"

namespace sim {
namespace {

// Standard output must have taken everything: a log or a summary that did not
// reach its reader is a failure of its own.
int withOutputChecked(int status) {
  std::cout.flush();
  if (!std::cout || std::fflush(stdout) != 0) {
    std::cerr << "phus-sim: cannot write standard output\n";
    return std::max(status, static_cast<int>(kExitOutputFailed));
  }
  return status;
}

int runOptions(const Options& options, const std::string& self) {
  if (options.play) {
    return runPlay(options);
  }
  return options.seeds ? runSweep(options, self) : runOne(options, self);
}

// Beside phus-sim in the build tree; installed, in PHUS_SIM_RUNNER_DIR, which
// is relative to phus-sim's directory so that the whole tree can move.
std::string runnerPath(const std::string& house) {
  const std::string name = "/phus-sim-broken-" + house;
  std::string beside = executableDirectory() + name;
  if (access(beside.c_str(), X_OK) == 0) {
    return beside;
  }
  return executableDirectory() + "/" PHUS_SIM_RUNNER_DIR + name;
}

}  // namespace

int simMain(int argc, char** argv, const char* house) {
  Options options;
  try {
    options = parseCommandLine(argc, argv);
  } catch (const UsageError& error) {
    std::cerr << "phus-sim: " << error.message << "\n(phus-sim --help tells how to use it)\n";
    return kExitUsage;
  }
  if (options.help || options.version) {
    std::cout << (options.help ? usageText() : versionText());
    return withOutputChecked(kExitClean);
  }
  const std::string self = house;
  if (!options.broken.empty() && options.broken != self) {
    if (self != "real") {
      std::cerr << "phus-sim: this executable runs the broken house '" << self << "' only\n";
      return kExitUsage;
    }
    const std::string runner = runnerPath(options.broken);
    std::cout.flush();
    execv(runner.c_str(), argv);
    std::cerr << "phus-sim: cannot run " << runner << ": " << std::strerror(errno) << "\n";
    return kExitRunFailed;
  }
  return withOutputChecked(runOptions(options, self));
}

}  // namespace sim
