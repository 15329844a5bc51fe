// What the battery's tests share: where the binaries are, how much of
// everything to run, and small helpers around real copies of the program.
//
// The battery runs the real `phus` and real processes against the house's
// real mutex, so every test here needs the name "_QelMutexMonitor_PHUS_1" to
// itself (CTest RESOURCE_LOCK). The helpers here never open it as a mutex.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "tests/support/Subprocess.h"

namespace battery {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::seconds;

inline constexpr std::string_view kMutexName = "_QelMutexMonitor_PHUS_1";
inline constexpr std::string_view kStartPrompt = "Start\n - tast et tegn og retur\n";
inline constexpr std::string_view kStopPrompt = "Signal stop\n - tast et tegn og retur\n";
inline constexpr std::string_view kEndPrompt = "Afsluttet\n - tast et tegn og retur\n";
inline constexpr std::string_view kRemark = "Remark: Mutex fantes i forvejen '";
// Every count line, in or out.
inline constexpr std::string_view kCountLine = " - der er nu ";
// Waiting for it reads whatever comes until the wait runs out.
inline constexpr std::string_view kNotInAnyLog = "\x01 not in any log";

// How long a copy may take to end after its last answer: the 1000 ms grace
// overlaps the longest car pause (under 8 s) that may be under way, plus room
// for a loaded machine and the sanitizers. Longer means it hangs.
inline constexpr milliseconds kEndBound = 20s;
// Bound on any single wait for a line that must come soon.
inline constexpr milliseconds kLineBound = 30s;

std::string phusPath();
std::string holderPath();

// The command that runs the program: its path, after the words of
// PHUS_BATTERY_WRAPPER when that is set (a memory checker, say; its first word
// must be a path, as nothing searches PATH).
std::vector<std::string> phusCommand();
// Runs `script` by `shell` with the program's command as "$@".
std::vector<std::string> shellWithPhus(const std::string& shell, const std::string& script);

// How much of everything the battery runs. The defaults are what CI runs;
// PHUS_SOAK=1 selects the soak figures, and each figure can be set on its own
// (PHUS_BATTERY_KILLS, PHUS_BATTERY_COPIES, PHUS_BATTERY_COPY_SECONDS,
// PHUS_BATTERY_RANDOM_INPUTS).
struct Scale {
  int kills;         // killed owners of the house's mutex
  int copies;        // copies of the program at once
  seconds copyRun;   // how long they run
  int randomInputs;  // runs fed random bytes
};
const Scale& scale();

// The seed of this run's random choices: PHUS_BATTERY_SEED, or a fresh one.
// Printed once so that a failure can be replayed.
uint64_t seed();

// Where the program keeps the house's mutex.
std::string mutexDirectory();
std::string mutexFile();

// Waits until no process has the house's mutex open (a stale file left by a
// killed process counts as unused). False when `timeout` passes first; the
// battery's remark checks would then see that other process, not a fault.
bool waitUntilHouseMutexUnused(milliseconds timeout);

// Whether the main thread of process `pid` sleeps in a read of its standard
// input. A thread that is being woken still shows the read it is leaving, so
// "it has taken everything sent and wants more" needs the pipe found empty
// first and this after.
bool sleepsReadingInput(pid_t pid);

// A copy of the program with its standard input and output on pipes. Its
// log reaches the pipe in blocks, at the flushes before each prompt's read.
testsupport::Child startPhus();

// A copy on a pseudo-terminal, as a person runs it: each line shows as it is
// written, with the terminal's CR LF line ends and ø in UTF-8.
testsupport::Child startPhusOnTerminal();

// Checks a log of the program against its state table and phases; "" when it
// passes, otherwise the report. `complete` false: the copy is still running.
// `terminal`: the log was read from a copy on a terminal.
std::string checkLog(std::string_view log, bool complete = true, bool terminal = false);

// Starts a fresh copy with its input at its end and returns "" when it ran
// cleanly: exit 0, a legal log, and no remark line, so that the name had
// really gone with the last process that held it.
std::string freshRunProblem();

// While it lives, this process (and every process it starts) sees a /dev/shm
// of its own: a new tmpfs of `bytes` in a private mount namespace, so that a
// test can fill it, remove the program's directory or plant another user's
// objects without touching anybody's real mutexes. The destructor returns the
// process to the namespace it came from, which needs it single-threaded
// again by then. Needs root; ready() says whether it is in place and, when
// not, skipReason() why (for GTEST_SKIP).
class PrivateShm {
 public:
  explicit PrivateShm(size_t bytes);
  ~PrivateShm();
  PrivateShm(const PrivateShm&) = delete;
  PrivateShm& operator=(const PrivateShm&) = delete;

  bool ready() const { return skipReason_.empty(); }
  const std::string& skipReason() const { return skipReason_; }

 private:
  int original_ = -1;  // the namespace we came from
  std::string skipReason_;
};

// How one copy ended, with what it wrote to standard error apart.
struct Ended {
  int status = -1;  // as testsupport::Child::finish()
  std::string output;
  std::string errors;
};

// A copy started by `script` (run by bash with the program's command as "$@")
// whose standard error goes to a file of its own; errors() reads it back.
class CopyWithErrors {
 public:
  explicit CopyWithErrors(const std::string& script);
  ~CopyWithErrors();
  CopyWithErrors(const CopyWithErrors&) = delete;
  CopyWithErrors& operator=(const CopyWithErrors&) = delete;

  testsupport::Child& child() { return child_; }
  std::string errors() const;
  // Closes its input, waits for its end and collects everything.
  Ended finish();

 private:
  std::string errorFile_;
  testsupport::Child child_;
};

// Runs one copy by `script` with its input at its end.
Ended runToEnd(const std::string& script);

}  // namespace battery
