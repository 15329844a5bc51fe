// One simulated run of a program body in a child process of its own.
//
// The child starts from the parent's state as it was at fork() (the program's
// process-wide state, such as the monitor sequence, is fresh as long as the
// parent never ran the program itself), installs the recording console and
// the scheduler, runs the body as the simulated main thread and sends its
// record back. Nothing of the run is left in the calling process.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "checker/LogChecker.h"
#include "sim/Console.h"
#include "sim/Scheduler.h"

namespace sim {

struct RunConfig {
  uint64_t seed = 1;
  // Calendar time at virtual time 0, in seconds; by default drawn from the
  // seed, so that the car threads' generators differ between seeds too.
  bool epochFromSeed = true;
  int64_t epochSeconds = 1700000000;
  std::vector<ScriptedInput> input;  // empty: standard input at its end
  uint64_t timeLimitMs = kNever;
  // The defaults are the ideal machine.
  Machine machine;
  // Record what each thread does to the mutex and the clock (RunResult::phases).
  bool tracePhases = false;
};

// One of a thread's moves on the mutex or the clock (RunConfig::tracePhases).
struct PhaseEvent {
  int thread = 0;
  uint64_t atMs = 0;
  PhaseKind kind = PhaseKind::kSleep;
  uint32_t argument = 0;    // kSleep: the milliseconds asked for
  size_t piecesBefore = 0;  // the pieces written before it
};

struct RunResult {
  std::vector<logcheck::Piece> pieces;  // every insertion, in order
  std::vector<uint64_t> pieceTimesMs;   // the virtual time of each piece
  std::vector<PhaseEvent> phases;       // only with RunConfig::tracePhases
  // How the run ended. Without an end record (the child died from a signal,
  // or before it could say) `recorded` is false.
  bool recorded = false;
  EndReason endReason = EndReason::kMainReturned;
  int exitCode = -1;       // the body's result, or the status passed to exit()
  int signal = 0;          // the signal that ended the child, 0 if none
  uint64_t endTimeMs = 0;  // virtual time at the end

  // The bytes of standard output.
  std::string log() const;
  // The main body returned or the program called exit(); no deadlock, no
  // signal, no time limit.
  bool ended() const;
  // A one-line description of how the run ended, e.g. "ended, status 0".
  std::string endDescription() const;
};

// Runs `body` in a child process; see the file comment. Blocks until the
// child has ended. Call from a single-threaded process (or one whose other
// threads the child does not need).
RunResult runIsolated(const RunConfig& config, const std::function<int()>& body);

// Many runs of one body, each in a child process forked from a small process
// that does nothing else (a zygote). Forking from a process that has done
// much work is slow: the child then writes to pages it shares with that
// process, and each write costs a page copy.
//
// Construct it before the calling process has grown: the zygote is forked in
// the constructor and keeps the memory the caller had then. Not thread-safe;
// one run at a time.
class RunPool {
 public:
  explicit RunPool(const std::function<int()>& body);
  ~RunPool();  // ends the zygote
  RunPool(const RunPool&) = delete;
  RunPool& operator=(const RunPool&) = delete;

  // As runIsolated() with the pool's body.
  RunResult run(const RunConfig& config);

 private:
  int pid_ = -1;
  int commandFd_ = -1;  // configs to the zygote
  int statusFd_ = -1;   // each child's wait status from the zygote
  int recordFd_ = -1;   // every child's record, one child after the other
  std::string bytes_;   // kept between runs to save the allocation
};

// The calendar time at virtual 0 that a seed gives (see RunConfig).
int64_t epochForSeed(uint64_t seed);

// The machine phus-sim simulates. The car threads pause 4 to 8 s (driving
// in) and 2 to 4 s (driving out), and each seeds its generator with the
// calendar second in which it starts, so on an ideal machine the program
// keeps in step and misses whole families of interleavings that a real one
// shows now and then. This machine has
// - a timer that overshoots by up to 2 ms, and that ticks every millisecond
//   or, in half of the seeds, every 16 ms (a coarse system timer), so that
//   two waiting cars often look at the house at the same instant;
// - a thread that loses the processor for 1 to 20 ms at one yield point in a
//   hundred, and a sleep in two hundred that ends up to 8 s late (a loaded
//   machine), so that a drive-out now and then takes longer than a drive-in's
//   pause and two drive-ins come to wait at once. Without such delays that
//   hardly ever happens: a drive-in pauses at least 4 s, a drive-out less;
// - threads that first run up to 10 ms after they are started, and a calendar
//   second that, in half of the seeds, begins during those starts, so that
//   some car threads seed with the next second and draw other pauses. On a
//   real machine, where the starts take far less than a millisecond, that
//   moment is rare; here it is made common.
inline constexpr uint32_t kProgramJitterMs = 2;
inline constexpr uint32_t kProgramCoarseTickMs = 16;
inline constexpr uint32_t kProgramPreemptPerMille = 10;
inline constexpr uint32_t kProgramPreemptMaxMs = 20;
inline constexpr uint32_t kProgramLateSleepPerMille = 5;
inline constexpr uint32_t kProgramLateSleepMaxMs = 8000;
inline constexpr uint32_t kProgramThreadStartMaxMs = 10;

// What the seed decides of the machine above.
struct MachineDraws {
  uint32_t timerTickMs = 1;
  uint32_t calendarPhaseMs = 0;
};
MachineDraws machineForSeed(uint64_t seed);

// The console a person would type for a run of `hours`: "s" at once, "x" after
// `hours`, "q" right after; a time limit an hour past the stop; the machine
// above.
RunConfig programConfig(uint64_t seed, double hours);

}  // namespace sim
