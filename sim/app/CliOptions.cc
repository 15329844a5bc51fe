// The table of phus-sim's options: each its spelling, its value, its lines
// of --help and what it takes into the Options. The help's lines are the
// text of --help as it stands, each after the column of the names.
#include "sim/app/CliOptions.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

#include "sim/app/CliValues.h"

namespace sim {
namespace {

// Returns the name unchanged or throws. An empty name has to be refused because an empty string in
// Options means the option was not given: `--svg ""` would otherwise be dropped without a word.
// The file itself is not opened or looked for here.
std::string fileName(const char* flag, const std::string& text) {
  if (text.empty()) {
    throw UsageError{std::string(flag) + " wants a file name"};
  }
  return text;
}

// A house or a class's folder made absolute, so that a replay line names it
// from anywhere.
std::string absolute(const char* flag, const std::string& text) {
  // Refused for the same reason as in fileName(): an empty `classDir` or `house` reads as "not
  // given" in the later checks.
  if (text.empty()) {
    throw UsageError{std::string(flag) + (std::string(flag) == "--class" ? " wants a folder name"
                                                                         : " wants a file name")};
  }
  // With an error_code the library reports a failure here instead of throwing its own exception,
  // so it can be passed on as a UsageError that names the option and the path.
  std::error_code error;
  const std::filesystem::path whole = std::filesystem::absolute(text, error);
  if (error) {
    throw UsageError{std::string(flag) + " " + text + ": " + error.message()};
  }
  // Tidies the path as text alone: "/work/./a/../PHus.cc" becomes "/work/PHus.cc". The disk is not
  // consulted, so links are not followed and a path that does not exist passes through.
  return whole.lexically_normal().string();
}

// --report's file: its name says which of the two forms it holds.
std::string reportName(const std::string& text) {
  // The size must be greater than the tail's, not equal, so a bare ".csv" with no name before it
  // does not count. The same test keeps the subtraction from going below zero for short texts. For
  // "t.csv" the comparison starts at 5 - 4 = 1.
  const auto endsWith = [&](const std::string& tail) {
    return text.size() > tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  };
  // The comparison is exact about case, so "marks.CSV" is refused. Past this point a report's name
  // is known to end in one of the two forms.
  if (!endsWith(".csv") && !endsWith(".json")) {
    throw UsageError{"--report wants a file named NAME.csv (for a gradebook) or NAME.json, not '" +
                     text + "'"};
  }
  return text;
}

// Each row is a CliOption in the order of its fields: name, value name, help, `take`, then the
// alias and the flag for listing broken houses where needed. --broken has an empty {} for its
// alias in order to reach that last flag. The lambdas capture nothing, as they must to become
// plain function pointers. An empty value name makes the option a switch, so the parser does not
// consume the argument after it. Moving a row moves it in --help as well.
const CliOption kOptions[] = {
    {"--seeds", "N",
     "N runs, seeds S..S+N-1; prints a summary: runs, lines\n"
     "checked, violations (each with the seed that replays it), how\n"
     "often and how long the house was full and empty, waits per car",
     [](Options& o, const std::string& flag, const std::string& v) {
       // At least 1, which the range check in Cli.cc depends on: with 0, UINT64_MAX - 0 + 1 would
       // wrap to 0 and nearly every --first would be refused.
       o.seeds = parseCount(flag, v, 1);
     }},
    {"--first", "S", "the first seed of --seeds (default 1)",
     [](Options& o, const std::string& flag, const std::string& v) {
       o.first = parseCount(flag, v, 0);
     }},
    {"--seed", "S",
     "one run with seed S; prints its summary and violations, each\n"
     "by its line and thread, with the lines that led to it",
     [](Options& o, const std::string& flag, const std::string& v) {
       // 0 is a seed like the others. `seed` is an optional, so seed 0 and no --seed at all remain
       // different.
       o.seed = parseCount(flag, v, 0);
     }},
    {"--hours", "H",
     "virtual hours before the stop is typed (default 1; decimals\n"
     "allowed, at most 10000)",
     [](Options& o, const std::string&, const std::string& v) { o.hours = parseHours(v); }},
    {"--log", "",
     "print the run's standard output exactly as phus writes it to\n"
     "a file; violations go to standard error",
     [](Options& o, const std::string&, const std::string&) { o.log = true; }},
    {"--threads", "", "with --log or --play: begin each line with the thread that\nwrote it",
     [](Options& o, const std::string&, const std::string&) { o.threads = true; }},
    {"--play", "",
     "show the run on the terminal as it happens, at --speed times\n"
     "real speed, with the log exactly as phus writes it there; the\n"
     "violations follow on standard error. The house first fills\n"
     "after some minutes of virtual time: seed 12 after 8 minutes,\n"
     "8 s at the default speed. Ctrl-C ends it (status 130).",
     [](Options& o, const std::string&, const std::string&) { o.play = true; }},
    {"--speed", "X",
     "with --play: X virtual seconds for each real one (default 60:\n"
     "an hour in a minute; decimals allowed, from 0.001 to\n"
     "1000000000)",
     [](Options& o, const std::string&, const std::string& v) { o.speed = parseSpeed(v); }},
    {"--from", "TIME",
     "with --play: begin showing at virtual TIME (S, M:SS or\n"
     "H:MM:SS, e.g. 1:10:00); the lines before it are skipped,\n"
     "and standard error says at which line of the log it begins",
     [](Options& o, const std::string& flag, const std::string& v) {
       // Kept in milliseconds: "1:10:00" is 1 * 3600 + 10 * 60 + 0 = 4200 seconds, stored as
       // 4200000. Whether that lies within the run is checked later, once --hours is known
       // wherever it was typed.
       o.fromMs = parseClock(flag, v);
     }},
    {"--stop-at-violation", "",
     "with --play: stop at the first violation shown, mark its\n"
     "line and tell the lines that led to it (status 1)",
     [](Options& o, const std::string&, const std::string&) { o.stopAtViolation = true; }},
    {"--svg", "FILE", "draw the run: the occupancy over time and each car's waits",
     [](Options& o, const std::string&, const std::string& v) { o.svg = fileName("--svg", v); }},
    {"--html", "FILE",
     "a page to step through the run in a browser: the occupancy,\n"
     "each thread's phases, the log and the house at a cursor, and\n"
     "every violation with buttons that go through them; for\n"
     "runs of at most 200 --hours. With --class, FILE is a folder:\n"
     "each broken house's page, and index.html linking them",
     [](Options& o, const std::string&, const std::string& v) { o.html = fileName("--html", v); }},
    {"--broken",
     "NAME",
     "run a house broken on purpose, to watch the checker catch it:",
     [](Options& o, const std::string&, const std::string& v) {
       // An empty name would pass checkBrokenHouse() as "no broken house asked for", and the
       // ordinary house would run instead.
       if (v.empty()) {
         throw UsageError{"--broken wants the name of a broken house"};
       }
       // The name is stored unchecked and compared with the known houses after all the arguments
       // are read, so --help still prints its text beside a misspelt name.
       o.broken = v;
     },
     {},
     true},
    {"--house", "FILE",
     "run your own house: FILE is your version of parking/PHus.cc\n"
     "(a PHus.h beside it replaces ours); it is built once with our\n"
     "car threads and driver and kept in $XDG_CACHE_HOME/phus (else\n"
     "~/.cache/phus); the compiler is $CXX, else the one phus was\n"
     "built with, else c++",
     [](Options& o, const std::string&, const std::string& v) {
       // Added to the list rather than assigned, since --house may be repeated. The path is made
       // absolute at once, against the folder phus-sim was started in.
       o.houses.push_back(absolute("--house", v));
       // `house` is worked out again at each --house and is set just while there is exactly one.
       // After a.cc it holds that path; after b.cc it is emptied and both stand in `houses`. Code
       // that handles a single house can therefore test `house` alone, and checksClass() goes by
       // the list.
       o.house = o.houses.size() == 1 ? o.houses.front() : std::string();
     }},
    {"--box", "",
     "with --house: run the house in the box for other people's\n"
     "code (below), as a teacher runs a student's house",
     [](Options& o, const std::string&, const std::string&) { o.box = true; }},
    {"--class", "DIR",
     "check a class: each folder of DIR that holds a PHus.cc (and\n"
     "maybe its PHus.h) is one student's house, named by the\n"
     "folder; several --house do the same for their files. Each is\n"
     "built and swept over the same seeds, in the box: limits on\n"
     "CPU time, memory, processes, file size and open files, no\n"
     "network, nothing written outside a scratch folder of its\n"
     "own; a house that tries is stopped. One line per house:\n"
     "verdict (clean, violation, did not build, stopped by a limit,\n"
     "stopped by the box, run failed), runs broken of runs checked,\n"
     "the first violation and its replay. Status 0 only when every\n"
     "house is clean",
     [](Options& o, const std::string&, const std::string& v) {
       // Setting this is enough to turn the command into a class check, whatever number of --house
       // there is. Whether the folder exists is not looked at here.
       o.classDir = absolute("--class", v);
     }},
    {"--report", "FILE",
     "with --seeds: the table's rows as CSV (FILE.csv, for a\n"
     "gradebook) or JSON (FILE.json); may be given twice",
     [](Options& o, const std::string&, const std::string& v) {
       // Kept in the order given. The bound of two is left to checkClassCombination(), as one
       // entry sees a single value at a time.
       o.reports.push_back(reportName(v));
     }},
    {"--house-seconds", "S",
     "with --class: a house whose check takes longer than S real\n"
     "seconds is stopped and marked (default 600)",
     [](Options& o, const std::string& flag, const std::string& v) {
       // The range is 1 to 86400, with both ends allowed. A zero is refused rather than read as
       // "no limit".
       o.houseSeconds = parseCount(flag, v, 1, kMostHouseSeconds);
     }},
    {"--unboxed", "",
     "with --class: run the houses without the box, with your own\n"
     "rights, where the system cannot make the box",
     [](Options& o, const std::string&, const std::string&) { o.unboxed = true; }},
    {"--search", "",
     "make the run's choices (which thread runs, each imperfection\n"
     "of the machine) by the search's strategy instead of the\n"
     "machine's odds: in some runs a thread is slowed again and\n"
     "again, as a loaded machine does now and then, so that rare\n"
     "faults come often; --seed S --search replays run S of it",
     [](Options& o, const std::string&, const std::string&) { o.search = true; }},
    {"--free-rand", "",
     "the car threads' rand() returns a choice of the run, any\n"
     "value of its range, rather than its generator's next one",
     [](Options& o, const std::string&, const std::string&) { o.freeRandom = true; }},
    {"--write-choices", "FILE",
     "write the run's choices to FILE, as one word that --choices\n"
     "replays exactly",
     [](Options& o, const std::string&, const std::string& v) {
       // The empty name is refused so that checkCombination() can tell from `writeChoices` alone
       // whether the option was given.
       o.writeChoices = fileName("--write-choices", v);
     }},
    {"--why", "",
     "after the run, its choices that are not the plainest, in words\n"
     "(up to its first violation): which sleep ended late, which\n"
     "thread lost the processor where; with --html, marked on the\n"
     "page's lanes with the same words",
     [](Options& o, const std::string&, const std::string&) { o.why = true; }},
    {"--choices", "RUN",
     "the run written out as RUN (its word c2-..., or c1-... as\n"
     "written before, or a file that holds one), replayed exactly,\n"
     "with the same house and hours",
     [](Options& o, const std::string&, const std::string& v) { o.choiceRun = parseChoiceRun(v); }},
    {"--shrink", "",
     "from a run that breaks the house (--seed S, --choices RUN,\n"
     "or else the first of a search over --seeds N, by default 1000\n"
     "runs of the search with rand() free), look for the run whose\n"
     "first violation comes earliest, and print it with its replay\n"
     "command. The\n"
     "shorter run is still one the machine could make: only the\n"
     "simulated platform's choices change, each within its range",
     [](Options& o, const std::string&, const std::string&) { o.shrink = true; }},
    {"--wait-limit", "TIME",
     "a thread that waits for the mutex longer than TIME (S, M:SS\n"
     "or H:MM:SS of virtual time; default 1:00) is a violation: the\n"
     "real house never comes near it",
     [](Options& o, const std::string& flag, const std::string& v) {
       // The optional is filled even when the typed time equals the default; empty means the
       // option was not given and the default applies.
       o.waitLimitMs = parseClock(flag, v);
       // Tested on the rounded milliseconds, not on the text: "0.0004" is 0.4 ms, rounds to 0 and
       // is refused just as "0" is. A limit of 0 would leave a waiting thread no time at all.
       if (*o.waitLimitMs == 0) {
         throw UsageError{"--wait-limit wants a time above 0"};
       }
     }},
    {"--progress-limit", "TIME",
     "a run in which no car drives in or out for longer than TIME\n"
     "(S, M:SS or H:MM:SS of virtual time; default 10:00) is a\n"
     "violation: the real house never comes near it",
     [](Options& o, const std::string& flag, const std::string& v) {
       // Read as for --wait-limit: "10:00" is 10 * 60 = 600 seconds, stored as 600000.
       o.progressLimitMs = parseClock(flag, v);
       // Here too a time that rounds to 0 ms is refused, because any stretch without a car driving
       // in or out would then be too long.
       if (*o.progressLimitMs == 0) {
         throw UsageError{"--progress-limit wants a time above 0"};
       }
     }},
    {"--jobs", "J",
     "parallel runs for --seeds and --shrink (default: the CPUs\n"
     "this process may use); from 1 to 1024, and no more than 4 for\n"
     "each of those CPUs are used",
     [](Options& o, const std::string& flag, const std::string& v) {
       // The upper bound of 1024 is checked before the cast, so the 64-bit count fits an unsigned
       // without loss. The lower bound of 1 keeps 0 free to mean "not given", which is how
       // checkCombination() reads it.
       o.jobs = static_cast<unsigned>(parseCount(flag, v, 1, kMostJobs));
     }},
    {"--help", "", "this text",
     [](Options& o, const std::string&, const std::string&) { o.help = true; }, "-h"},
    {"--version", "", "the version of phus-sim",
     [](Options& o, const std::string&, const std::string&) { o.version = true; }},
};

}  // namespace

// A view of the table itself, with nothing copied. The array lasts as long as the program, so the
// span and pointers to its entries can be kept.
std::span<const CliOption> cliOptions() { return kOptions; }

// Goes through the table from the top and matches whole spellings: "--seed" does not find
// "--seeds", and neither a shortened name nor "--seed=5" finds anything. The pointer leads into
// the table and is not the caller's to free.
const CliOption* findCliOption(std::string_view spelling) {
  const auto found =
      std::find_if(std::begin(kOptions), std::end(kOptions), [&](const CliOption& o) {
        // The alias counts only where there is one. Without that test an empty argument would
        // equal the empty alias of the first row, and `phus-sim ""` would be read as --seeds
        // instead of being refused as unknown.
        return o.name == spelling || (!o.alias.empty() && o.alias == spelling);
      });
  // The end of the table is no entry and must not be dereferenced, so it is turned into nullptr
  // first; takeArgument() reports that as an unknown argument.
  return found == std::end(kOptions) ? nullptr : &*found;
}

}  // namespace sim
