// phus-sim's entry: read the command line, hand a broken house over to its
// own executable, and run one seed or a sweep.
#include "sim/App.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "sim/internal/Cli.h"
#include "sim/internal/OneRun.h"
#include "sim/internal/Sweep.h"

namespace sim {
namespace {

std::string executableDirectory() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) {
    return ".";
  }
  std::string text(path, static_cast<size_t>(n));
  return text.substr(0, text.rfind('/'));
}

}  // namespace

int simMain(int argc, char** argv, const char* house) {
  Options options;
  try {
    options = parseCommandLine(argc, argv);
  } catch (const UsageError& error) {
    std::cerr << "phus-sim: " << error.message << "\n(phus-sim --help tells how to use it)\n";
    return 2;
  }
  if (options.help) {
    std::cout << usageText();
    return 0;
  }
  const std::string self = house;
  if (!options.broken.empty() && options.broken != self) {
    if (self != "real") {
      std::cerr << "phus-sim: this executable runs the broken house '" << self << "' only\n";
      return 2;
    }
    const std::string runner = executableDirectory() + "/phus-sim-broken-" + options.broken;
    std::cout.flush();
    execv(runner.c_str(), argv);
    std::cerr << "phus-sim: cannot run " << runner << ": " << std::strerror(errno) << "\n";
    return 2;
  }
  return options.seeds ? runSweep(options, self) : runOne(options, self);
}

}  // namespace sim
