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
#include <string_view>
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

// How a run ended. Without an end record (the child died from a signal, or
// before it could say) `recorded` is false.
struct RunEnd {
  bool recorded = false;
  EndReason endReason = EndReason::kMainReturned;
  int exitCode = -1;       // the body's result, or the status passed to exit()
  int signal = 0;          // the signal that ended the child, 0 if none
  uint64_t endTimeMs = 0;  // virtual time at the end

  // The main body returned or the program called exit(); no deadlock, no
  // signal, no time limit.
  bool ended() const;
  // A one-line description of how the run ended, e.g. "ended, status 0".
  std::string endDescription() const;
};

// A whole run, kept: for tests and short runs.
struct RunResult : RunEnd {
  std::vector<logcheck::Piece> pieces;  // every insertion, in order
  std::vector<uint64_t> pieceTimesMs;   // the virtual time of each piece
  std::vector<PhaseEvent> phases;       // only with RunConfig::tracePhases

  // The bytes of standard output.
  std::string log() const;
};

// Takes a run's record as it arrives, piece by piece, so that a long run need
// not be kept whole. end() comes at most once, after the last piece.
class RunSink {
 public:
  virtual ~RunSink() = default;
  virtual void piece(int writer, uint64_t timeMs, std::string_view text) = 0;
  // Only with RunConfig::tracePhases; a sink that draws no phases ignores them.
  virtual void phase(int /*thread*/, uint64_t /*timeMs*/, PhaseKind /*kind*/,
                     uint32_t /*argument*/) {}
  virtual void end(EndReason reason, int exitCode, uint64_t timeMs) = 0;
  // True once the sink wants no more: the run is then ended at once (killed)
  // and comes back without its end record. Asked after each chunk.
  virtual bool stopped() const { return false; }
};

// Keeps the whole record in `result`, end record and all: the sink of the
// calls that return a RunResult, and of a run that is to be drawn whole.
class RunKeeper : public RunSink {
 public:
  explicit RunKeeper(RunResult* result) : result_(*result) {}
  void piece(int writer, uint64_t timeMs, std::string_view text) override;
  void phase(int thread, uint64_t timeMs, PhaseKind kind, uint32_t argument) override;
  void end(EndReason reason, int exitCode, uint64_t timeMs) override;

 private:
  RunResult& result_;
};

// Runs `body` in a child process; see the file comment. Blocks until the
// child has ended. Call from a single-threaded process (or one whose other
// threads the child does not need).
RunResult runIsolated(const RunConfig& config, const std::function<int()>& body);
// The same, the record handed to `sink` as it comes.
RunEnd runIsolated(const RunConfig& config, const std::function<int()>& body, RunSink& sink);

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
  // The same run, its record handed to `sink` as it comes; returns how it
  // ended.
  RunEnd run(const RunConfig& config, RunSink& sink);

 private:
  int pid_ = -1;
  int commandFd_ = -1;  // configs to the zygote
  int statusFd_ = -1;   // each child's wait status from the zygote
  int recordFd_ = -1;   // every child's record, one child after the other
};

// The calendar time at virtual 0 that a seed gives (see RunConfig).
int64_t epochForSeed(uint64_t seed);

}  // namespace sim
