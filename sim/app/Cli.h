// phus-sim's command line: the options, their checks and the help text. (The
// exit statuses it lists are in sim/app/ExitStatus.h.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/app/ExitStatus.h"
#include "sim/kernel/Choices.h"

namespace sim {

// The bounds of --jobs and --speed, beyond which the command line is refused.
// A sweep also uses no more than kJobsPerCpu workers for each CPU it may run
// on: more would only wait for a processor, each with its processes.
inline constexpr unsigned kMostJobs = 1024;
inline constexpr unsigned kJobsPerCpu = 4;
inline constexpr double kLeastSpeed = 0.001;
inline constexpr double kMostSpeed = 1e9;
// A file given to --choices that holds more than this is not a run's word.
inline constexpr size_t kMostChoiceWordBytes = size_t{64} * 1024 * 1024;
// The bounds of --house-seconds.
inline constexpr uint64_t kMostHouseSeconds = 86400;

// One per process, read once: its fields are grouped by the options they
// come from rather than packed.
struct Options {  // NOLINT(clang-analyzer-optin.performance.Padding)
  std::optional<uint64_t> seeds;
  uint64_t first = 1;
  std::optional<uint64_t> seed;
  double hours = 1.0;
  bool log = false;
  bool threads = false;
  bool play = false;
  double speed = 60.0;           // --play: virtual seconds per real second
  uint64_t fromMs = 0;           // --play --from: the virtual time the showing begins at
  bool stopAtViolation = false;  // --play --stop-at-violation
  // Files drawn from one run.
  std::string svg;
  std::string html;
  std::string broken;
  // --house: a student's PHus.cc, its path made absolute so that a replay
  // line names it from anywhere.
  std::string house;
  // Every --house given, made absolute; more than one checks them as a class.
  std::vector<std::string> houses;
  // --class DIR: each folder of DIR that holds a PHus.cc is one student's
  // house; made absolute.
  std::string classDir;
  // --report FILE (given once or twice): the class's table as CSV (FILE.csv)
  // or JSON (FILE.json).
  std::vector<std::string> reports;
  bool box = false;             // --box: a single --house's runner in the box
  bool unboxed = false;         // --unboxed: a class's houses run without the box
  uint64_t houseSeconds = 600;  // --house-seconds: the bound on one house's check
  unsigned jobs = 0;
  // --choices: a run written out, read from its word or from the file that
  // holds it; it gives `seed` too.
  std::optional<ChoiceRun> choiceRun;
  std::string writeChoices;  // --write-choices: the file for the run's word
  bool why = false;          // --why: the choices that are not the plainest, in words
  bool search = false;       // --search: the search's choices instead of the seed's
  bool freeRandom = false;   // --free-rand: rand() returns a choice of the run
  bool shrink = false;       // --shrink: the shortest violating run that can be found
  // --wait-limit: the longest a thread may wait for the mutex; none: the
  // default (sim/run/ProgramMachine.h).
  std::optional<uint64_t> waitLimitMs;
  // --progress-limit: the longest the run may go without a car driving in
  // or out; none: the default (sim/run/ProgramMachine.h).
  std::optional<uint64_t> progressLimitMs;
  bool help = false;
  bool version = false;

  // Several houses checked at once and shown as a table (--class, or more
  // than one --house).
  bool checksClass() const { return !classDir.empty() || houses.size() > 1; }
};

// A command line that cannot be run; `message` says why.
struct UsageError {
  std::string message;
};

// Reads argv[1..argc-1]; throws UsageError.
Options parseCommandLine(int argc, char** argv);

// The text of --help and of --version.
std::string usageText();
std::string versionText();

}  // namespace sim
