// phus-sim's command line: each argument read by its entry in the table of
// options (CliOptions.h), the options that go together checked, and the help
// text built from that table and the lists it names (the broken houses, the
// machine).
#include "sim/app/Cli.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "sim/BrokenHouses.h"
#include "sim/app/CliOptions.h"
#include "sim/app/Summary.h"
#include "sim/host/Host.h"
#include "sim/run/PageWriter.h"
#include "sim/run/ProgramMachine.h"

namespace sim {
namespace {

// Takes argument `i` into `options` by its entry in the table; returns the
// index of the last argument it used.
size_t takeArgument(const std::vector<std::string>& args, size_t i, Options& options) {
  // This reference is bound to the option before `i` moves on to the value, so messages and the
  // table's entry still get the option's own spelling. Nothing resizes `args` while it is in use.
  const std::string& arg = args[i];
  const CliOption* option = findCliOption(arg);
  if (option == nullptr) {
    throw UsageError{"unknown argument '" + arg + "'"};
  }
  std::string value;
  // The entry's value name decides whether an argument is consumed: empty means a switch. The next
  // argument is taken as it stands, even if it looks like an option: in "--svg --log", "--log"
  // becomes the file name. An empty argument also counts as a value here, so it is left to the
  // entry to refuse it.
  if (!option->value.empty()) {
    if (i + 1 >= args.size()) {
      throw UsageError{arg + " wants a value"};
    }
    value = args[++i];
  }
  option->take(options, arg, value);
  // For a switch this is the index passed in, for an option with a value one more. The caller's
  // loop adds one to reach the next option.
  return i;
}

// Returns for a name that can be run and otherwise throws one of two messages, depending on
// whether the name is unknown or known but left out of this build.
void checkBrokenHouse(const std::string& name) {
  // An empty name means --broken was not given: its entry in the table refuses an empty value, so
  // the two cases cannot be confused.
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
    // The separator is chosen before the name is added, so the first name gets none: "a", then "a,
    // b".
    known += known.empty() ? "" : ", ";
    known += h.name;
  }
  throw UsageError{"no broken house called '" + name + "' (there are: " + known + ")"};
}

// The options of a class's check: a sweep of each house, and its outputs.
template <typename Has>
void checkClassCombination(const Options& options, const Has& has) {
  // A folder with exactly one --house is refused because either could be meant as the whole
  // request. A folder alone passes, and so does a folder with two or more houses.
  if (!options.classDir.empty() && options.houses.size() == 1) {
    throw UsageError{
        "--class checks every house of its folder: add a --house with a second one, "
        "or give one --house without --class"};
  }
  if (!options.broken.empty()) {
    throw UsageError{"--class and several --house go without --broken"};
  }
  // This has to come before the seed range check below, which reads *options.seeds without testing
  // it again.
  if (!options.seeds) {
    throw UsageError{"say --seeds N: each house is checked over the same N seeds"};
  }
  // These are looked up as typed rather than by their fields, so one loop covers switches, files
  // and runs alike. --html is not among them: with a class it names the folder for the pages.
  for (const char* flag : {"--log", "--threads", "--play", "--svg", "--shrink", "--choices",
                           "--write-choices", "--box"}) {
    if (has(flag)) {
      throw UsageError{std::string(flag) + " goes without --class and several --house"};
    }
  }
  if (options.reports.size() > 2) {
    throw UsageError{"--report is given at most twice: once NAME.csv, once NAME.json"};
  }
  // The last seed is first + seeds - 1, which could wrap round, so the sum is turned into a
  // subtraction. As seeds is at least 1, the right side cannot overflow: with 1 seed, first may be
  // UINT64_MAX itself, and with 2 it may be at most UINT64_MAX - 1.
  if (options.first > UINT64_MAX - *options.seeds + 1) {
    throw UsageError{"--first and --seeds go past the largest seed"};
  }
}

// The options that go together, once each is known to be well formed.
void checkCombination(const Options& options, const std::vector<std::string>& given) {
  // Tells whether an option was typed, which its field cannot always say: `first` is 1 both by
  // default and after "--first 1". It compares exact spellings, so an alias would not be found
  // under the option's name.
  const auto has = [&](const char* flag) {
    return std::find(given.begin(), given.end(), flag) != given.end();
  };
  // Tested ahead of the split below, so it holds for a class as well as for a single house.
  if (options.seeds && options.seed) {
    throw UsageError{"--seeds and --seed do not go together"};
  }
  // A class has its own rules and returns here, so none of the checks further down reach it. A
  // rule meant for both forms belongs above this line or in both functions.
  if (options.checksClass()) {
    checkClassCombination(options, has);
    return;
  }
  if (has("--report") && !options.seeds) {
    throw UsageError{"--report goes with --seeds"};
  }
  for (const char* flag : {"--unboxed", "--house-seconds"}) {
    if (has(flag)) {
      throw UsageError{std::string(flag) + " goes with --class or several --house"};
    }
  }
  // `house` is also empty when several houses are given, but those command lines have already left
  // through the class branch.
  if (options.box && options.house.empty()) {
    throw UsageError{"--box goes with --house"};
  }
  if (options.box && (options.play || !options.svg.empty() || !options.html.empty() ||
                      !options.writeChoices.empty() || !options.reports.empty())) {
    throw UsageError{
        "--box lets the house write nothing but standard output: it goes without --play, "
        "--svg, --html, --write-choices and --report"};
  }
  if (!options.house.empty() && !options.broken.empty()) {
    throw UsageError{"--house and --broken do not go together"};
  }
  // This relies on `seed` holding nothing but what --seed gave. parseCommandLine() copies the
  // replayed run's own seed into it after these checks; copied earlier, it would make each
  // --choices look like a conflict.
  if (options.choiceRun && (options.seed || options.seeds)) {
    throw UsageError{"--choices is a run of its own: it goes without --seed and --seeds"};
  }
  if (options.choiceRun && (options.search || options.freeRandom)) {
    throw UsageError{"--choices replays a run as it was: it goes without --search and --free-rand"};
  }
  // --shrink is enough on its own, since it can search for a run to start from. An empty command
  // line also ends here, with this message.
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
  // --shrink passes because it ends in one run, but --shrink with --seeds is refused here like a
  // plain sweep.
  if (options.why && (options.seeds || options.play)) {
    throw UsageError{
        "--why tells the choices of one run: use it with --seed, --choices or --shrink"};
  }
  if (options.threads && !options.log && !options.play) {
    throw UsageError{"--threads goes with --log or --play"};
  }
  if (!options.html.empty() && options.hours > kPageMostHours) {
    throw UsageError{"--html draws at most " + hoursText(kPageMostHours) +
                     " hours: a longer run's page is more than a browser opens at once (run "
                     "it without --html, or draw a part of it with a shorter --hours)"};
  }
  if (options.play && (options.log || !options.svg.empty() || !options.html.empty())) {
    throw UsageError{"--play shows the log as it happens: it goes without --log, --svg and --html"};
  }
  // `speed` and `fromMs` have defaults that can also be typed, such as "--speed 60" or "--from 0",
  // so it is the given options that are searched, not the values.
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
  // The same bound as for a class, worked out the same way. The test of `seeds` comes first
  // because a single run or a replay has no count to read.
  if (options.seeds && options.first > UINT64_MAX - *options.seeds + 1) {
    throw UsageError{"--first and --seeds go past the largest seed"};
  }
}

}  // namespace

// Works in two passes: each argument is first read by itself into `options`, then the whole is
// checked for what goes together. The order in which options are typed therefore makes no
// difference to the combination rules.
Options parseCommandLine(int argc, char** argv) {
  Options options;
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<std::string> given;
  for (size_t i = 0; i < args.size(); ++i) {
    // A second --seed would silently win over the first: refuse it. Houses
    // and reports are lists.
    if (args[i] != "--house" && args[i] != "--report" &&
        std::find(given.begin(), given.end(), args[i]) != given.end()) {
      throw UsageError{args[i] + " given twice"};
    }
    // Holds options without their values, because takeArgument() steps over those. A value that
    // happens to look like an option is neither counted as a repeat nor found by
    // checkCombination().
    given.push_back(args[i]);
    i = takeArgument(args, i, options);
  }
  // Tested after the loop, so --help and --version skip the combination rules but not the reading:
  // an unknown argument or a malformed value beside them is still refused.
  if (options.help || options.version) {
    return options;
  }
  // The unknown house first: a person who misspelt it needs to hear that
  // before anything else.
  checkBrokenHouse(options.broken);
  checkCombination(options, given);
  // Gives the rest of the program one place to find the seed, whether the run came from --seed or
  // was written out. It must stay after checkCombination(), which refuses --choices with a seed.
  if (options.choiceRun) {
    options.seed = options.choiceRun->seed;
  }
  return options;
}

std::string versionText() { return std::string("phus-sim ") + PHUS_VERSION + "\n"; }

namespace {

// Each option's lines of --help: its name and value in the first column, its
// text from kHelpColumn on (on a line of its own after a long name).
std::string optionsHelp() {
  constexpr size_t kHelpColumn = 17;
  const std::string indent(kHelpColumn, ' ');
  std::string text;
  for (const CliOption& option : cliOptions()) {
    std::string head = "  " + std::string(option.name);
    if (!option.value.empty()) {
      head += " " + std::string(option.value);
    }
    // Two spaces at least must separate the name from its text, so a head of up to 15 characters
    // shares the line. "  --report FILE" is exactly 15 and is padded to 17, while "
    // --write-choices FILE" is 22 and gets a line of its own.
    if (head.size() + 2 <= kHelpColumn) {
      head.resize(kHelpColumn, ' ');
    } else {
      head += "\n" + indent;
    }
    text += head;
    std::string_view rest = option.help;
    // A text from houseHelpHere() takes the place of the table's lines for --house; when it is
    // empty, the table's own lines stand.
    if (option.name == "--house" && !houseHelpHere().empty()) {
      rest = houseHelpHere();
    }
    // Each line break is followed by the indent, so that continued lines start in the help column.
    // The last piece has no '\n' and is added after the loop, without an indent behind it.
    for (size_t end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
      text.append(rest.substr(0, end)).append("\n").append(indent);
      // `end` counts from the start of `rest`, so the line and its '\n' are cut off together
      // before the next search; leaving the '\n' would find it again for ever.
      rest.remove_prefix(end + 1);
    }
    text.append(rest).append("\n");
    if (option.listsBrokenHouses) {
      for (const BrokenHouse& house : kBrokenHouses) {
        std::string name = house.name;
        // Pads names to 10 characters so that the lessons line up, yet keeps at least one space
        // after a longer name: 6 characters become 10, 12 become 13.
        name.resize(std::max<size_t>(name.size() + 1, 10), ' ');
        text.append(indent).append("  ").append(name).append(house.lesson).append("\n");
      }
    }
  }
  return text;
}

}  // namespace

std::string usageText() {
  // The forms and the exit statuses are written out by hand, while the option list between them
  // comes from the table. Inside the raw string, line breaks and spaces are printed as they stand.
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
  phus-sim --class DIR | --house FILE --house FILE... --seeds N [--first S]
           [--hours H] [--search] [--free-rand] [--jobs J] [--report FILE]...
           [--html DIR] [--house-seconds S] [--unboxed]
  phus-sim --help | --version
  (the forms that run the program also take [--wait-limit TIME]
   [--progress-limit TIME])

Runs the parking-house program on a simulated clock: every car thread, the
house and the console driver are the program's own code, but time is virtual
(an hour takes milliseconds) and one seed gives exactly one run, byte for byte.
The console answers "s" at the start, "x" after H hours and "q" after that.
Every log is checked against the rules of the house and of the driver.

)" + describeProgramMachine() +
         "\n" + optionsHelp() + R"(
Each option is given at most once, but --house and --report.

exit status (when several apply, the highest):
  0    every run checked clean
  1    a violation was found; with --class, a house is not clean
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
