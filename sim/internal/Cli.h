// Internal to sim/. phus-sim's command line: the options, their checks and
// the help text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sim {

struct Options {
  std::optional<uint64_t> seeds;
  uint64_t first = 1;
  std::optional<uint64_t> seed;
  double hours = 1.0;
  bool log = false;
  bool threads = false;
  std::string svg;
  std::string broken;
  unsigned jobs = 0;
  bool help = false;
};

// A command line that cannot be run; `message` says why.
struct UsageError {
  std::string message;
};

// Reads argv[1..argc-1]; throws UsageError.
Options parseCommandLine(int argc, char** argv);

// The text of --help.
std::string usageText();

}  // namespace sim
