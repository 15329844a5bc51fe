// What a host system gives the simulator, all in one place: a port to another
// system implements what this header declares, in a folder of its own beside
// sim/host/linux/ and sim/host/windows/, and CMake names the folder for the
// system (sim/CMakeLists.txt). Nothing else of the simulator touches the
// system.
//
//   fibers                     Fiber
//   transfers                  writeSome, readSome, isTerminal, stdoutTakesUtf8
//   a run in its own process   runProgramAlone, ProgramRuns, serveRunIfAsked
//   another runner             handOverToRunner, runOwnHouse
//   a sweep's workers          availableCpus, runWorkers
//   where the executable is    executableDirectory, commandName, shellWord
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace sim {

struct RunConfig;
struct RunEnd;
class RunSink;
struct Options;
struct SeedOutcome;

// ---- Fibers: cooperative execution contexts on one OS thread.
//
// A Fiber is a stack and the saved registers of code that runs on it. Exactly
// one fiber of an OS thread runs at a time; it gives the processor away only by
// calling switchTo() or exitTo(). No system call is made on a switch: on
// x86-64 the switch is a dozen instructions of our own; elsewhere it falls
// back to swapcontext() (sim/host/linux/Fiber.cc). On Windows the fibers are
// the system's own (sim/host/windows/Fiber.cc).
//
// The switches tell AddressSanitizer and ThreadSanitizer about the change of
// stack, so that both keep working in programs built with them. A switch is a
// synchronisation for ThreadSanitizer: code of two fibers of one OS thread is
// never reported as racing, since it never runs at the same time.
//
// Not thread-safe: a fiber is created, run and destroyed on one OS thread.
class Fiber {
 public:
  using Entry = void (*)(void* argument);

  // The OS thread's own context, the one running when the first fiber is
  // entered. It has no stack of its own to manage.
  Fiber();

  // A fiber that will run `entry(argument)` on a fresh stack of at least
  // `stackBytes` the first time something switches to it. `entry` must never
  // return: it ends with exitTo().
  Fiber(size_t stackBytes, Entry entry, void* argument);

  // REQUIRES: the fiber is not running. A fiber that was suspended and never
  // resumed is simply dropped with its stack.
  ~Fiber();

  Fiber(const Fiber&) = delete;
  Fiber& operator=(const Fiber&) = delete;

  // Suspends `from`, which must be the running fiber, and resumes `to`.
  // Returns when some fiber switches back to `from`.
  static void switchTo(Fiber& from, Fiber& to);

  // As switchTo(), for a fiber that will never run again: its stack may be
  // released as soon as `to` runs.
  [[noreturn]] static void exitTo(Fiber& from, Fiber& to);

 private:
  // Where a host system calls a fiber's start with a calling convention of
  // its own (Windows), its file defines this to call start().
  friend struct FiberHostStart;

  static void start(void* self);
  static void startPortable(unsigned int high, unsigned int low);
  static void finishSwitch(Fiber* from, Fiber* resumed);

  void* stackPointer_ = nullptr;  // saved while suspended
  void* mapping_ = nullptr;       // the mapped stack with its guard page
  size_t mappingBytes_ = 0;
  Entry entry_ = nullptr;
  void* argument_ = nullptr;
  // For the sanitizers: the usable stack, and their per-fiber state. A build
  // without the sanitizer, or with the fast switch, never reads the fields
  // that belong to the other case; they stay, so that every build lays the
  // class out alike.
  const void* stackBottom_ = nullptr;
  size_t stackBytes_ = 0;
  [[maybe_unused]] void* asanFakeStack_ = nullptr;
  [[maybe_unused]] void* tsanFiber_ = nullptr;
  [[maybe_unused]] bool ownsTsanFiber_ = false;
  [[maybe_unused]] void* context_ = nullptr;  // ucontext_t where the portable switch is used
};

// ---- Runs of this executable's program, each in a process of its own so
// that it starts from fresh process-wide state (the monitor's sequence), as
// the real program does; and the hand-over of a command line to another of the
// simulator's executables.
//
// On Linux a run's process is forked (sim/host/linux/ForkedRun.h). Windows has
// no fork: a run's process is this executable started anew in a mode of its
// own, its settings sent down a pipe to its standard input and its record read
// back from its standard output.
// One run of the program, its record handed to `sink` as it comes; a sink
// that has stopped ends the run at once. A run whose process could not be
// started comes back without a record, after a line on standard error.
RunEnd runProgramAlone(const RunConfig& config, RunSink& sink);

// Many runs of the program, one after the other, each as runProgramAlone()
// but cheaper where the system allows (on POSIX, forked from a small process
// made at construction; see RunPool). Construct it before the calling process
// has grown. Not thread-safe; one run at a time.
class ProgramRuns {
 public:
  ProgramRuns();
  ~ProgramRuns();
  ProgramRuns(const ProgramRuns&) = delete;
  ProgramRuns& operator=(const ProgramRuns&) = delete;

  RunEnd run(const RunConfig& config, RunSink& sink);

 private:
  struct Pool;
  std::unique_ptr<Pool> pool_;
};

// When `argv` is the command line of a process started for one run
// (Windows), carries out that run and ends the process; otherwise returns.
void serveRunIfAsked(int argc, char** argv);

// Hands the command line `argv` over to the executable of the broken house
// `house`: beside phus-sim in the build tree; installed, in
// PHUS_SIM_RUNNER_DIR, which is relative to phus-sim's directory so that the
// whole tree can move. On POSIX by exec; on Windows as a child with the same
// command line and standard handles. Returns the exit status that phus-sim
// ends with (the child's, or kExitRunFailed after a line on standard error
// when it cannot be run).
int handOverToRunner(const std::string& house, char** argv);

// ---- phus-sim --house FILE: a student's own version of parking/PHus.cc (and
// a PHus.h beside it, when there is one) built into a runner around our car
// threads and driver, as the broken houses' runners are, kept in a cache, and
// run with the rest of the command line.

// Builds the runner of options.house unless the cache holds it, then hands
// the command line `argv` over to it (which prints replay lines that name
// --house FILE). Returns only when it cannot run the house: kExitUsage when
// the file cannot be read or does not compile (the compiler's messages on
// standard error, then one line), kExitRunFailed when there is no compiler
// or the cache cannot be used safely, each after a line saying why.
int runOwnHouse(const Options& options, char** argv);

// ---- The workers of a sweep: on Linux, processes forked from phus-sim, each
// running its seeds from a pool and sending back what each came to through a
// pipe; on Windows, threads of phus-sim, each running its seeds one process
// after the other.

// The processors this process may run on; at least 1.
unsigned availableCpus();

// Runs every seed of `options` on `jobs` workers, worker w taking every
// jobs-th seed from the w-th. Hands each seed's outcome to `add` as it
// arrives, one call at a time. Returns false when a worker ended early or
// failed; the outcomes it sent before count all the same.
bool runWorkers(const Options& options, unsigned jobs, const std::function<void(SeedOutcome)>& add);

// ---- Where this executable lies, and how a person names phus-sim in a
// command that runs as it stands from where they are.

// The directory of the running executable; the executables of the broken
// houses lie beside it.
std::string executableDirectory();

// The environment variable in which phus-sim names its own directory for the
// runner of a --house it hands over to, which lies elsewhere.
inline constexpr const char* kHandedOverFrom = "PHUS_SIM_HANDED_OVER_FROM";

// "phus-sim" when phus-sim's directory is on PATH (an installed phus-sim),
// else the full path of phus-sim, quoted for the shell where it needs
// quoting. In a broken house's runner that is the phus-sim that handed over
// to it, wherever the runners are installed.
std::string commandName();

// `text` as one word of a command of the system's shell: as it is when it
// holds only characters that need no quoting, else quoted (single quotes for
// a POSIX shell, double quotes for the Windows command prompt).
std::string shellWord(const std::string& text);

// ---- Transfers on the C runtime's descriptors (a run's record, a sweep's
// frames, --play's output). sim/kernel/Io.h has the loops that retry them.

// One transfer of the system's, at most `size` bytes: the count moved, 0 at
// the end of the input, or -1 with errno set.
std::ptrdiff_t writeSome(int fd, const char* bytes, size_t size);
std::ptrdiff_t readSome(int fd, char* into, size_t size);

// Whether `fd` is a terminal (a console on Windows).
bool isTerminal(int fd);

// Whether standard output is a terminal that reads UTF-8, where --play writes
// the o-slash as UTF-8 as phus does. A Windows console is not: phus-sim sets
// its code page to the program's single-byte one, as phus does, and the
// byte F8 shows as the letter itself.
bool stdoutTakesUtf8();

}  // namespace sim
