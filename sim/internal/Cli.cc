// phus-sim's command line: each option read once and checked, and the help
// text built from the lists it names (the broken houses, the machine).
#include "sim/internal/Cli.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "sim/BrokenHouses.h"
#include "sim/ProgramMachine.h"

namespace sim {
namespace {

// Reads the whole of `text` as a decimal number of at least `least`. strtoull by itself takes "-1"
// and wraps it round to 18446744073709551615, so a leading sign is refused.
uint64_t parseCount(const std::string& flag, const std::string& text, uint64_t least) {
  // strtoull sets errno on overflow but does not clear it on success, so an ERANGE left from
  // earlier would refuse a good number.
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  // Empty text has to be tested by itself: strtoull gives 0 for it with `end` at the terminator,
  // as for a real "0". The test of *end refuses a tail, as in "12x".
  if (text.empty() || text[0] == '-' || text[0] == '+' || *end != '\0' || errno == ERANGE ||
      value < least) {
    throw UsageError{flag + " wants a whole number" +
                     (least > 0 ? " of at least " + std::to_string(least) : "") + ", not '" + text +
                     "'"};
  }
  return value;
}

// strtod also reads "inf" and "nan", and turns "1e999" into infinity. isfinite() is needed for NaN
// above all, since both range comparisons are false for it.
double parseHours(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(value) || value <= 0 || value > 10000) {
    throw UsageError{"--hours wants a number of hours above 0 and at most 10000, not '" + text +
                     "'"};
  }
  return value;
}

}  // namespace

Options parseCommandLine(int argc, char** argv) {
  Options options;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    // `arg` stays bound to the flag when value() moves `i` on, so the messages below still name
    // the flag and not its value.
    const std::string& arg = args[i];
    // Takes the next argument as the value and steps `i` over it, so that the loop does not read
    // it as a flag. It is taken whatever it looks like: in "--svg --log" the file name is "--log".
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) {
        throw UsageError{arg + " wants a value"};
      }
      return args[++i];
    };
    if (arg == "--help" || arg == "-h") {
      // The loop goes on after --help, so a wrong argument later in the line is still refused.
      options.help = true;
    } else if (arg == "--seeds") {
      options.seeds = parseCount(arg, value(), 1);
    } else if (arg == "--first") {
      options.first = parseCount(arg, value(), 0);
    } else if (arg == "--seed") {
      options.seed = parseCount(arg, value(), 0);
    } else if (arg == "--hours") {
      options.hours = parseHours(value());
    } else if (arg == "--log") {
      options.log = true;
    } else if (arg == "--threads") {
      options.threads = true;
    } else if (arg == "--svg") {
      options.svg = value();
      if (options.svg.empty()) {
        throw UsageError{"--svg wants a file name"};
      }
    } else if (arg == "--broken") {
      options.broken = value();
    } else if (arg == "--jobs") {
      options.jobs = static_cast<unsigned>(parseCount(arg, value(), 1));
    } else {
      throw UsageError{"unknown argument '" + arg + "'"};
    }
  }
  // Returns before the checks of combinations, since --help alone has neither --seeds nor --seed
  // and would fail them.
  if (options.help) {
    return options;
  }
  // This check and the next leave exactly one of the two set. runOne() and runSweep() rely on it:
  // they dereference their own without asking.
  if (options.seeds && options.seed) {
    throw UsageError{"--seeds and --seed do not go together"};
  }
  if (!options.seeds && !options.seed) {
    throw UsageError{"say --seeds N for a sweep or --seed S for one run"};
  }
  if (options.seeds && (options.log || options.threads || !options.svg.empty())) {
    throw UsageError{"--log, --threads and --svg show one run: use them with --seed"};
  }
  if (options.threads && !options.log) {
    throw UsageError{"--threads goes with --log"};
  }
  // `jobs` is 0 until --jobs is read; runSweep() takes 0 as leave to count the CPUs itself.
  if (options.seed && options.jobs != 0) {
    throw UsageError{"--jobs goes with --seeds"};
  }
  // The last seed is first + seeds - 1, a sum that could wrap, so the limit is worked out by
  // subtraction. `seeds` is at least 1, so the right side cannot wrap either: with --seeds 2 the
  // largest --first allowed is UINT64_MAX - 1.
  if (options.seeds && options.first > UINT64_MAX - *options.seeds + 1) {
    throw UsageError{"--first and --seeds go past the largest seed"};
  }
  // The name must match an entry of kBrokenHouses exactly, capitals included. An empty name means
  // that no broken house was asked for.
  if (!options.broken.empty() &&
      std::none_of(std::begin(kBrokenHouses), std::end(kBrokenHouses),
                   [&](const BrokenHouse& h) { return options.broken == h.name; })) {
    std::string known;
    for (const BrokenHouse& h : kBrokenHouses) {
      known += known.empty() ? "" : ", ";
      known += h.name;
    }
    throw UsageError{"no broken house called '" + options.broken + "' (there are: " + known + ")"};
  }
  return options;
}

// Joins fixed text with the description of the machine and one line for each entry of
// kBrokenHouses, so a house added to that list shows up here and in the error message above
// without an edit.
std::string usageText() {
  std::string houses;
  for (const BrokenHouse& house : kBrokenHouses) {
    std::string name = house.name;
    // Pads the name to 10 columns so that the lessons line up. A longer name keeps one space after
    // it: 4 letters become 10 columns, 12 letters become 13.
    name.resize(std::max<size_t>(name.size() + 1, 10), ' ');
    houses += "                   " + name + house.lesson + "\n";
  }
  return R"(usage:
  phus-sim --seeds N [--first S] [--hours H] [--jobs J] [--broken NAME]
  phus-sim --seed S [--hours H] [--log [--threads]] [--svg FILE] [--broken NAME]
  phus-sim --help

Runs the parking-house program on a simulated clock: every car thread, the
house and the console driver are the program's own code, but time is virtual
(an hour takes milliseconds) and one seed gives exactly one run, byte for byte.
The console answers "s" at the start, "x" after H hours and "q" after that.
Every log is checked against the rules of the house and of the driver.

)" + describeProgramMachine() +
         R"(
  --seeds N      N runs, seeds S..S+N-1; prints a summary: runs, lines
                 checked, violations (each with the seed that replays it), how
                 often and how long the house was full and empty, waits per car
  --first S      the first seed of --seeds (default 1)
  --seed S       one run with seed S; prints its summary and violations
  --hours H      virtual hours before the stop is typed (default 1; decimals
                 allowed)
  --log          print the run's standard output exactly as phus writes it to
                 a file; violations go to standard error
  --threads      with --log: begin each line with the thread that wrote it
  --svg FILE     draw the run: the occupancy over time and each car's waits
  --broken NAME  run a house broken on purpose, to watch the checker catch it:
)" + houses +
         R"(  --jobs J       parallel runs for --seeds (default: the CPUs this process
                 may use)
  --help         this text

exit status: 0 every run checked clean, 1 a violation was found, 2 bad usage.
)";
}

}  // namespace sim
