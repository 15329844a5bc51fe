// phus-sim's command line: each option read once and checked, and the help
// text built from the lists it names (the broken houses, the machine).
#include "sim/app/Cli.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "checker/CommandLineNumbers.h"
#include "sim/BrokenHouses.h"
#include "sim/app/Summary.h"
#include "sim/run/PageWriter.h"
#include "sim/run/ProgramMachine.h"

namespace sim {
namespace {

uint64_t parseCount(const std::string& flag, const std::string& text, uint64_t least,
                    uint64_t most = UINT64_MAX) {
  const std::optional<uint64_t> value = logcheck::readWholeNumber(text);
  if (!value || *value < least || *value > most) {
    std::string wanted = " wants a whole number";
    if (most != UINT64_MAX) {
      wanted += " from " + std::to_string(least) + " to " + std::to_string(most);
    } else if (least > 0) {
      wanted += " of at least " + std::to_string(least);
    }
    throw UsageError{flag + wanted + " in decimal digits, not '" + text + "'"};
  }
  return *value;
}

double parseHours(const std::string& text) {
  const std::optional<double> value = logcheck::readDecimal(text);
  if (!value || *value <= 0 || *value > 10000) {
    throw UsageError{
        "--hours wants a number of hours above 0 and at most 10000 (digits and a "
        "point), not '" +
        text + "'"};
  }
  return *value;
}

// Below a thousandth a virtual second takes a quarter of an hour and the run
// would seem to stand still; the wait itself holds for any speed (see Play.cc).
double parseSpeed(const std::string& text) {
  const std::optional<double> value = logcheck::readDecimal(text);
  if (!value || *value < kLeastSpeed || *value > kMostSpeed) {
    throw UsageError{
        "--speed wants a factor from 0.001 to 1000000000 (digits and a point), "
        "not '" +
        text + "'"};
  }
  return *value;
}

// A run's word, or the name of a file that holds one (white space around it
// allowed).
ChoiceRun parseChoiceRun(const std::string& text) {
  std::string word = text;
  if (word.rfind("c1-", 0) != 0) {
    std::ifstream file(std::filesystem::path(std::u8string(text.begin(), text.end())),
                       std::ios::binary);
    if (!file) {
      throw UsageError{
          "--choices wants a run's word (c1-...) or a file that holds one; cannot "
          "read '" +
          text + "'"};
    }
    word.clear();
    char c = 0;
    while (file.get(c) && word.size() <= kMostChoiceWordBytes) {
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
        word += c;
      }
    }
  }
  ChoiceRun run;
  if (word.size() > kMostChoiceWordBytes || !decodeChoiceRun(word, &run)) {
    throw UsageError{"--choices " + text + ": not a run written out by phus-sim"};
  }
  return run;
}

// A moment of virtual time as a clock shows it: seconds ("90", "4.5"),
// minutes and seconds ("1:30"), or hours, minutes and seconds ("1:10:00.250");
// below the first part each is under 60.
uint64_t parseClock(const std::string& flag, const std::string& text) {
  std::vector<std::string> parts;
  size_t begin = 0;
  for (size_t colon = text.find(':'); colon != std::string::npos; colon = text.find(':', begin)) {
    parts.push_back(text.substr(begin, colon - begin));
    begin = colon + 1;
  }
  parts.push_back(text.substr(begin));
  const auto refuse = [&]() {
    return UsageError{flag +
                      " wants a virtual time as S, M:SS or H:MM:SS (seconds may have "
                      "decimals; minutes and seconds after a colon below 60), not '" +
                      text + "'"};
  };
  if (parts.size() > 3) {
    throw refuse();
  }
  const std::optional<double> seconds = logcheck::readDecimal(parts.back());
  if (!seconds || (parts.size() > 1 && *seconds >= 60)) {
    throw refuse();
  }
  double total = *seconds;
  double unit = 60;
  for (size_t i = parts.size() - 1; i-- > 0;) {
    const std::optional<uint64_t> whole = logcheck::readWholeNumber(parts[i]);
    if (!whole || (i > 0 && *whole >= 60) || *whole > 1000000) {
      throw refuse();
    }
    total += static_cast<double>(*whole) * unit;
    unit *= 60;
  }
  return static_cast<uint64_t>(std::llround(total * 1000.0));
}

// Takes argument `i` into `options`; returns the index of the last argument
// it used.
size_t takeArgument(const std::vector<std::string>& args, size_t i, Options& options) {
  const std::string& arg = args[i];
  const auto value = [&]() -> const std::string& {
    if (i + 1 >= args.size()) {
      throw UsageError{arg + " wants a value"};
    }
    return args[++i];
  };
  if (arg == "--help" || arg == "-h") {
    options.help = true;
  } else if (arg == "--version") {
    options.version = true;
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
  } else if (arg == "--play") {
    options.play = true;
  } else if (arg == "--speed") {
    options.speed = parseSpeed(value());
  } else if (arg == "--from") {
    options.fromMs = parseClock(arg, value());
  } else if (arg == "--stop-at-violation") {
    options.stopAtViolation = true;
  } else if (arg == "--svg") {
    options.svg = value();
    if (options.svg.empty()) {
      throw UsageError{"--svg wants a file name"};
    }
  } else if (arg == "--html") {
    options.html = value();
    if (options.html.empty()) {
      throw UsageError{"--html wants a file name"};
    }
  } else if (arg == "--broken") {
    options.broken = value();
    if (options.broken.empty()) {
      throw UsageError{"--broken wants the name of a broken house"};
    }
  } else if (arg == "--house") {
    options.house = value();
    if (options.house.empty()) {
      throw UsageError{"--house wants a file name"};
    }
    std::error_code error;
    const std::filesystem::path whole = std::filesystem::absolute(options.house, error);
    if (error) {
      throw UsageError{"--house " + options.house + ": " + error.message()};
    }
    options.house = whole.lexically_normal().string();
  } else if (arg == "--choices") {
    options.choiceRun = parseChoiceRun(value());
  } else if (arg == "--write-choices") {
    options.writeChoices = value();
    if (options.writeChoices.empty()) {
      throw UsageError{"--write-choices wants a file name"};
    }
  } else if (arg == "--search") {
    options.search = true;
  } else if (arg == "--free-rand") {
    options.freeRandom = true;
  } else if (arg == "--shrink") {
    options.shrink = true;
  } else if (arg == "--jobs") {
    options.jobs = static_cast<unsigned>(parseCount(arg, value(), 1, kMostJobs));
  } else {
    throw UsageError{"unknown argument '" + arg + "'"};
  }
  return i;
}

void checkBrokenHouse(const std::string& name) {
  if (name.empty() || std::any_of(std::begin(kBrokenHouses), std::end(kBrokenHouses),
                                  [&](const BrokenHouse& h) { return name == h.name; })) {
    return;
  }
  // Left out at configure time because parking/PHus.cc has been changed
  // where its own change applies: the name is right, the build lacks it.
  for (const LeftOutHouse& h : kLeftOutHouses) {
    if (name == h.name) {
      throw UsageError{"the broken house '" + name + "' is not in this build: " + h.why};
    }
  }
  std::string known;
  for (const BrokenHouse& h : kBrokenHouses) {
    known += known.empty() ? "" : ", ";
    known += h.name;
  }
  throw UsageError{"no broken house called '" + name + "' (there are: " + known + ")"};
}

// The options that go together, once each is known to be well formed.
void checkCombination(const Options& options, const std::vector<std::string>& given) {
  const auto has = [&](const char* flag) {
    return std::find(given.begin(), given.end(), flag) != given.end();
  };
  if (options.seeds && options.seed) {
    throw UsageError{"--seeds and --seed do not go together"};
  }
  if (!options.house.empty() && !options.broken.empty()) {
    throw UsageError{"--house and --broken do not go together"};
  }
  if (options.choiceRun && (options.seed || options.seeds)) {
    throw UsageError{"--choices is a run of its own: it goes without --seed and --seeds"};
  }
  if (options.choiceRun && (options.search || options.freeRandom)) {
    throw UsageError{"--choices replays a run as it was: it goes without --search and --free-rand"};
  }
  if (!options.seeds && !options.seed && !options.choiceRun && !options.shrink) {
    throw UsageError{"say --seeds N for a sweep or --seed S for one run"};
  }
  if (!options.writeChoices.empty() && (options.seeds || options.shrink)) {
    throw UsageError{"--write-choices writes one run: use it with --seed or --choices"};
  }
  if (options.shrink &&
      (options.log || options.play || !options.svg.empty() || !options.html.empty())) {
    throw UsageError{
        "--shrink prints the command of the run it found: it goes without --log, "
        "--play, --svg and --html"};
  }
  // A shrink runs its candidates in parallel, as a sweep runs its seeds.
  if (options.jobs != 0 && !options.seeds && !options.shrink) {
    throw UsageError{"--jobs goes with --seeds"};
  }
  if (options.seeds && (options.log || options.threads || options.play || !options.svg.empty() ||
                        !options.html.empty())) {
    throw UsageError{
        "--log, --threads, --play, --svg and --html show one run: use them with --seed"};
  }
  if (options.threads && !options.log) {
    throw UsageError{"--threads goes with --log"};
  }
  if (!options.html.empty() && options.hours > kPageMostHours) {
    throw UsageError{"--html draws at most " + hoursText(kPageMostHours) +
                     " hours: a longer run's page is more than a browser opens at once (run "
                     "it without --html, or draw a part of it with a shorter --hours)"};
  }
  if (options.play && (options.log || !options.svg.empty() || !options.html.empty())) {
    throw UsageError{"--play shows the log as it happens: it goes without --log, --svg and --html"};
  }
  for (const char* flag : {"--speed", "--from", "--stop-at-violation"}) {
    if (has(flag) && !options.play) {
      throw UsageError{std::string(flag) + " goes with --play"};
    }
  }
  // The stop is typed after the hours; the shutdown after it is seconds.
  if (static_cast<double>(options.fromMs) > options.hours * 3600000.0) {
    throw UsageError{"--from is past the stop of a run of " + hoursText(options.hours) +
                     " h (--hours)"};
  }
  if (has("--first") && !options.seeds) {
    throw UsageError{"--first goes with --seeds"};
  }
  if (options.seeds && options.first > UINT64_MAX - *options.seeds + 1) {
    throw UsageError{"--first and --seeds go past the largest seed"};
  }
}

}  // namespace

Options parseCommandLine(int argc, char** argv) {
  Options options;
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<std::string> given;
  for (size_t i = 0; i < args.size(); ++i) {
    // A second --seed would silently win over the first: refuse it.
    if (std::find(given.begin(), given.end(), args[i]) != given.end()) {
      throw UsageError{args[i] + " given twice"};
    }
    given.push_back(args[i]);
    i = takeArgument(args, i, options);
  }
  if (options.help || options.version) {
    return options;
  }
  // The unknown house first: a person who misspelt it needs to hear that
  // before anything else.
  checkBrokenHouse(options.broken);
  checkCombination(options, given);
  if (options.choiceRun) {
    options.seed = options.choiceRun->seed;
  }
  return options;
}

std::string versionText() { return std::string("phus-sim ") + PHUS_VERSION + "\n"; }

std::string usageText() {
  std::string houses;
  for (const BrokenHouse& house : kBrokenHouses) {
    std::string name = house.name;
    name.resize(std::max<size_t>(name.size() + 1, 10), ' ');
    houses += "                   " + name + house.lesson + "\n";
  }
  return R"(usage:
  phus-sim --seeds N [--first S] [--hours H] [--jobs J] [--search] [--free-rand]
           [--broken NAME | --house FILE]
  phus-sim --seed S [--search] [--free-rand] | --choices RUN
           [--hours H] [--log [--threads]] [--svg FILE] [--html FILE]
           [--write-choices FILE] [--broken NAME | --house FILE]
  phus-sim --shrink [--seed S | --choices RUN | --seeds N [--first S]]
           [--search] [--free-rand] [--hours H] [--jobs J]
           [--broken NAME | --house FILE]
  phus-sim --seed S --play [--speed X] [--from TIME] [--stop-at-violation]
           [--hours H] [--broken NAME | --house FILE]
  phus-sim --help | --version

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
  --seed S       one run with seed S; prints its summary and violations, each
                 by its line and thread, with the lines that led to it
  --hours H      virtual hours before the stop is typed (default 1; decimals
                 allowed, at most 10000)
  --log          print the run's standard output exactly as phus writes it to
                 a file; violations go to standard error
  --threads      with --log: begin each line with the thread that wrote it
  --play         show the run on the terminal as it happens, at --speed times
                 real speed, with the log exactly as phus writes it there; the
                 violations follow on standard error. The house first fills
                 after some minutes of virtual time: seed 12 after 8 minutes,
                 8 s at the default speed. Ctrl-C ends it (status 130).
  --speed X      with --play: X virtual seconds for each real one (default 60:
                 an hour in a minute; decimals allowed, from 0.001 to
                 1000000000)
  --from TIME    with --play: begin showing at virtual TIME (S, M:SS or
                 H:MM:SS, e.g. 1:10:00); the lines before it are skipped,
                 and standard error says at which line of the log it begins
  --stop-at-violation
                 with --play: stop at the first violation shown, mark its
                 line and tell the lines that led to it (status 1)
  --svg FILE     draw the run: the occupancy over time and each car's waits
  --html FILE    a page to step through the run in a browser: the occupancy,
                 each thread's phases, the log and the house at a cursor, and
                 every violation with buttons that go through them; for
                 runs of at most 200 --hours
  --broken NAME  run a house broken on purpose, to watch the checker catch it:
)" + houses +
         R"(  --house FILE   run your own house: FILE is your version of parking/PHus.cc
                 (a PHus.h beside it replaces ours); it is built once with our
                 car threads and driver and kept in $XDG_CACHE_HOME/phus (else
                 ~/.cache/phus); the compiler is $CXX, else the one phus was
                 built with, else c++
  --search       make the run's choices (which thread runs, each imperfection
                 of the machine) by the search's strategy instead of the
                 machine's odds: in some runs a thread is slowed again and
                 again, as a loaded machine does now and then, so that rare
                 faults come often; --seed S --search replays run S of it
  --free-rand    the car threads' rand() returns a choice of the run, any
                 value of its range, rather than its generator's next one
  --write-choices FILE
                 write the run's choices to FILE, as one word that --choices
                 replays exactly
  --choices RUN  the run written out as RUN (its word c1-..., or a file that
                 holds one), replayed exactly, with the same house and hours
  --shrink       from a run that breaks the house (--seed S, --choices RUN,
                 or else the first of a search over --seeds N, by default 1000
                 runs of the search with rand() free), look for the run whose
                 first violation comes earliest, and print it with its replay
                 command. The
                 shorter run is still one the machine could make: only the
                 simulated platform's choices change, each within its range
  --jobs J       parallel runs for --seeds and --shrink (default: the CPUs
                 this process may use); from 1 to 1024, and no more than 4 for
                 each of those CPUs are used
  --help         this text
  --version      the version of phus-sim

Each option is given at most once.

exit status (when several apply, the highest):
  0    every run checked clean
  1    a violation was found
  2    bad usage: an unknown or repeated option, a malformed value (every
       number is decimal digits alone, with a point where decimals are
       allowed) or one out of its range, options that do not go together,
       an unknown broken house, a --house FILE that cannot be read or does
       not compile
  3    an output could not be written: the --svg or --html file, standard
       output
  4    a run could not be carried out: the executable of a broken house is
       missing, no C++ compiler for --house, a run crashed or left no record,
       a worker of the sweep died, the system refused a process or a pipe
  130  --play ended by Ctrl-C
)";
}

}  // namespace sim
