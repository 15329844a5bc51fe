// phus-sim's options, declared once: the command line is read by their
// entries (Cli.cc), --help prints them in this order, and a test holds the
// manual page (man/phus-sim.1.in) to the same names and values. An option is
// added here, and in the manual page, and nowhere else; what goes together
// with what is Cli.cc's checkCombination().
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "sim/app/Cli.h"

namespace sim {

struct CliOption {
  std::string_view name;   // "--seeds"
  std::string_view value;  // what follows it, as --help names it ("N"); empty for a switch
  // --help's lines for it after the name, '\n' between them.
  std::string_view help;
  // Takes the option into `options`: `flag` is the spelling given (its
  // messages name it), `value` the argument after it (empty for a switch).
  // Throws UsageError for a value the option does not take.
  void (*take)(Options& options, const std::string& flag, const std::string& value);
  std::string_view alias = {};     // another spelling the parser takes; --help leaves it out
  bool listsBrokenHouses = false;  // --help lists the broken houses after its lines
};

std::span<const CliOption> cliOptions();

// The option spelt `spelling` (its name or its alias), or nullptr.
const CliOption* findCliOption(std::string_view spelling);

}  // namespace sim
