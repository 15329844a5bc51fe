// What a host system gives the simulator, all in one place. Every unix shares
// one body (sim/host/posix/) with a small folder of its own calls
// (sim/host/linux/); Windows and the browser implement it in folders of their
// own. A port names its folder in sim/CMakeLists.txt (docs/porting.md);
// nothing else of the simulator touches the system. The seam speaks in bytes,
// callbacks and small structs: what the bytes mean (a run's settings and
// record, a sweep's outcomes) is the simulator's business, not the host's.
//
//   fibers                     Fiber
//   transfers                  writeSome, readSome, writeAll, readExactly,
//                              isTerminal, terminalReadsUtf8
//   a run in its own process   RunServer, runInOwnProcess, RunProcesses,
//                              serveRunIfAsked
//   another runner             handOverToRunner, handOverTo
//   what a house is built with buildsHouses, fileVersion, environmentValue,
//                              setEnvironment; the held cache, the house's
//                              files and the compiler's process group in
//                              sim/host/HouseFiles.h
//   other people's code        the box, in sim/host/Box.h
//   a sweep's workers          availableCpus, threadsCanBeMade, runWorkers
//   where the executable is    executableDirectory, commandName, shellWord
//   the entry                  the system's main() calls applicationMain()
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// How the processes a host makes for itself (a run's, a worker's) end when
// they are done, refused (a command line that only phus-sim may give, with
// what did not come), or failed. phus-sim gives the same numbers the same
// meaning (sim/app/ExitStatus.h).
inline constexpr int kHostProcessDone = 0;
inline constexpr int kHostProcessRefused = 2;
inline constexpr int kHostProcessFailed = 4;

// ---- Fibers: cooperative execution contexts on one OS thread.
//
// A Fiber is a stack and the saved registers of code that runs on it. Exactly
// one fiber of an OS thread runs at a time; it gives the processor away only by
// calling switchTo() or exitTo(). No system call is made on a switch: on
// x86-64 the switch is a dozen instructions of our own; elsewhere it falls
// back to swapcontext() (sim/host/posix/Fiber.cc). On Windows the fibers are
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
  // Each host's own (sim/host/posix/Fiber.cc, windows/Fiber.cc,
  // web/Fiber.cc): the stack, the saved context and what the sanitizers
  // keep of a fiber.
  struct Context;
  std::unique_ptr<Context> context_;
};

// ---- Runs of the program, each in a process of its own so that it starts
// from fresh process-wide state (the monitor's sequence), as the real program
// does. On Linux a run's process is forked, alone or from a small process
// that does nothing else (a zygote). Windows has no fork: a run's process is
// this executable started anew in a mode of its own (serveRunIfAsked), its
// settings sent down a pipe to its standard input and its record read back
// from its standard output.

// How the process of a run ended, as the system tells it.
struct ProcessEnd {
  bool started = false;  // false: the system refused it (said on standard error)
  bool exited = false;   // it ended by exiting, with exitStatus
  int exitStatus = -1;
  int signal = 0;  // the signal that ended it, 0 if none
};

// Carries out one run in the process made for it: `settings` are the bytes
// its parent gave, the run's record goes to the descriptor `recordFd`, and it
// ends the process. It returns only when the settings do not read.
using RunServer = std::function<void(std::string_view settings, int recordFd)>;

// Takes the bytes of a run's record as they arrive; false asks for the run to
// be ended at once.
using RecordTaker = std::function<bool(std::string_view bytes)>;

// One run in a process of its own: `serve` carries it out there with
// `settings`, and its record is handed to `take` as it comes. Blocks until
// the process has ended. Call from a process whose other threads the run does
// not need. On Windows `serve` is the one the new process gives
// serveRunIfAsked(), not this one.
ProcessEnd runInOwnProcess(std::string_view settings, const RunServer& serve,
                           const RecordTaker& take);

// Many runs, one after the other, each as runInOwnProcess() but cheaper where
// the system allows (on Linux, forked from a zygote made at construction,
// which keeps the memory the caller had then: construct it before the caller
// has grown). A run's record is taken to its end: `take`'s answer is not asked.
// When the system refuses the zygote, the constructor says why on standard
// error and every run comes back not started. Not thread-safe; one run at a
// time.
class RunProcesses {
 public:
  explicit RunProcesses(const RunServer& serve);
  ~RunProcesses();
  RunProcesses(const RunProcesses&) = delete;
  RunProcesses& operator=(const RunProcesses&) = delete;

  ProcessEnd run(std::string_view settings, const RecordTaker& take);

 private:
  struct State;  // what a host keeps between runs (sim/host/<system>/)
  std::unique_ptr<State> state_;
};

// When `argv` is the command line of a process started for one run
// (Windows), reads its settings, carries out the run with `serve` and ends
// the process; otherwise returns.
void serveRunIfAsked(int argc, char** argv, const RunServer& serve);

// ---- Another runner: the executables of the broken houses and of a
// student's house, each the whole of phus-sim around another house.

// Hands the command line `argv` over to the executable of the broken house
// `house`: beside phus-sim in the build tree; installed, in
// PHUS_SIM_RUNNER_DIR, which is relative to phus-sim's directory so that the
// whole tree can move. As handOverTo().
std::optional<int> handOverToRunner(const std::string& house, char** argv);

// Hands the command line `argv` over to the executable `path`: on POSIX by
// exec, so that it takes this process's place, its standard handles and its
// status; on Windows as a child with the same command line and standard
// handles. Returns the status to end with (the child's); nullopt after a line
// on standard error when it cannot be run.
std::optional<int> handOverTo(const std::string& path, char** argv);

// ---- What a house of one's own is built with. What to build, with which
// compiler, and what to keep is phus-sim's (sim/app/OwnHouse.cc); a host
// gives the places and the processes (these, and sim/host/HouseFiles.h).

// Whether this host can build a house and run it; where it cannot, `*why` is
// the line to say, without "phus-sim: " before it. The calls below are made
// only where it can.
bool buildsHouses(std::string* why);

// --help's lines for --house on this host ('\n' between them), or empty where
// the option's own lines hold: a host that builds no house, but whose
// command line must read as another system's, keeps them.
std::string_view houseHelpHere();

// The size and time of change of the file `path` as text, which changes
// whenever the file does; nullopt, with errno set, when it cannot be
// examined.
std::optional<std::string> fileVersion(const std::string& path);

// The environment variable `name` of this process, or nullopt when it is
// not set.
std::optional<std::string> environmentValue(const char* name);

// Sets the environment variable `name` for this process and the ones it
// starts or becomes; false, with errno set, when the system refuses.
bool setEnvironment(const char* name, const std::string& value);

// ---- The workers of a sweep: on POSIX, processes forked from phus-sim; on
// Windows, threads of phus-sim; in the browser, web workers.

// The processors this process may run on; at least 1.
unsigned availableCpus();

// Whether this process can start threads of its own (a shrink judges its
// candidates on them); the browser's build cannot.
bool threadsCanBeMade();

// What a host may show of a worker's message while the sweep goes on (the
// browser's page lists the seeds with violations as they come); the message
// itself is the simulator's.
struct WorkerNote {
  uint64_t seed = 0;
  uint64_t violations = 0;
  bool failedRun = false;
};

// Hands one message of a worker to the caller; false when it could not be
// sent (the worker then stops).
using WorkerSend = std::function<bool(std::string_view message, const WorkerNote& note)>;

// Runs `work(w, send)` on each of `jobs` workers, w from 0, and hands each
// message a worker sends to `receive`, whole and one call at a time, as it
// arrives. Returns false when a worker could not be started, ended early or
// failed; the messages it sent before count all the same.
bool runWorkers(unsigned jobs, const std::function<void(unsigned w, const WorkerSend& send)>& work,
                const std::function<void(std::string_view message)>& receive);

// ---- Where this executable lies, and how a person names phus-sim in a
// command that runs as it stands from where they are.

// The directory of the running executable; the executables of the broken
// houses lie beside it.
std::string executableDirectory();

// "phus-sim" when phus-sim's directory is on PATH (an installed phus-sim),
// else the full path of phus-sim, quoted for the shell where it needs
// quoting. In a broken house's runner that is the phus-sim that handed over
// to it, wherever the runners are installed; in the runner of a house of
// one's own, which lies elsewhere, the one in `handedOverFrom` (the
// directory that phus-sim named when it handed over; empty when none did).
std::string commandName(const std::string& handedOverFrom);

// `text` as one word of a command of the system's shell: as it is when it
// holds only characters that need no quoting, else quoted (single quotes for
// a POSIX shell, double quotes for the Windows command prompt).
std::string shellWord(const std::string& text);

// ---- Transfers on the C runtime's descriptors (a run's record, a sweep's
// messages, --play's output).

// One transfer of the system's, at most `size` bytes: the count moved, 0 at
// the end of the input, or -1 with errno set.
std::ptrdiff_t writeSome(int fd, const char* bytes, size_t size);
std::ptrdiff_t readSome(int fd, char* into, size_t size);

// Writes all of `bytes` to `fd`, retrying short writes and interruptions;
// false when the descriptor fails or closes first. (Written once, in
// sim/host/Transfers.cc, over writeSome() and readSome().)
bool writeAll(int fd, std::string_view bytes);

// Reads exactly `size` bytes from `fd` into `into`, retrying short reads and
// interruptions; false at the end of the input or on an error first.
bool readExactly(int fd, void* into, size_t size);

// Whether `fd` is a terminal (a console on Windows).
bool isTerminal(int fd);

// Whether phus-sim's own standard output is a terminal that reads UTF-8,
// where --play writes the o-slash as UTF-8 as phus does (the simulated
// program's platform::stdoutTakesUtf8() is another thing: its standard output
// is a recording). A Windows console is not: it is written in wide
// characters, the program's byte F8 read as the letter itself, as phus's
// console is.
bool terminalReadsUtf8();

// ---- The entry. The system's own entry of each executable (main(), or
// wmain() on Windows, where the command line's narrow form is in the ANSI code
// page) calls this with the command line in UTF-8; sim/app/main.cc defines
// it.
int applicationMain(int argc, char** argv);

}  // namespace sim
