// One simulated run of a program body in a process of its own, and how its
// record comes back.
//
// The process starts with the program's process-wide state (such as the
// monitor sequence) fresh, installs the recording console and the scheduler,
// runs the body as the simulated main thread and sends its record to its
// parent, which takes it as it arrives (RunSink). Nothing of the run is left
// in the calling process. How the process is made is the host system's
// (sim/host/Host.h): forked on Linux, this executable started anew on
// Windows. The parent's side is in Runs.h.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checker/LogChecker.h"
#include "sim/kernel/Console.h"
#include "sim/kernel/Fault.h"
#include "sim/kernel/Scheduler.h"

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
  // Where the run's choices come from (sim/kernel/Choices.h): the seed, as always;
  // the sequence `choices`, 0 past its end; or the search's strategy for the
  // seed (sim/run/ChoiceSearch.h). The seed gives the calendar either way.
  enum class ChoiceOrigin : uint8_t { kSeed = 0, kGiven = 1, kSearch = 2 };
  ChoiceOrigin choiceOrigin = ChoiceOrigin::kSeed;
  std::vector<Choice> choices;
  // rand() returns a choice of the run, not its generator's value.
  bool freeRandom = false;
  // Send every choice back (RunSink::choices), to write the run out.
  bool keepChoices = false;
  // kGiven, above 0: past the given choices, the search's strategy makes the
  // rest, its draws from this number and, when it is odd, its threads'
  // profiles from `seed` (else from this number too): a run that begins as
  // another and then goes its own way.
  uint64_t searchAfterGiven = 0;
  // Above 0: the run ends, without its end record, as soon as its standard
  // output has more lines than this (a run that is of no more use).
  uint64_t lineLimit = 0;
  // The bounds past which the house is at fault and the run ends at once
  // (sim/kernel/Fault.h); 0: none. programConfig() sets them for every run of
  // the program.
  RunLimits limits;
  uint64_t maxLines = 0;    // a log of more lines
  uint32_t busyLoopMs = 0;  // the machine's ms without a step (sim/kernel/Guards.h)
  // Keep the house's own prints apart, for the record (sim/kernel/Guards.h).
  bool captureOwnOutput = false;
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
// before it could say) `recorded` is false. Made in one place, from the end
// record and from how the run's process ended (Runs.cc).
struct RunEnd {
  bool recorded = false;
  EndReason endReason = EndReason::kMainReturned;
  int exitCode = -1;       // the body's result, or the status passed to exit()
  int signal = 0;          // the signal that ended the child, 0 if none
  uint64_t endTimeMs = 0;  // virtual time at the end
  // The fault of the house that the run ended at (EndReason::kHouseFault).
  std::optional<HouseFault> fault;
  // What the house wrote to descriptors 1 and 2 itself, where it is kept
  // (sim/kernel/Guards.h).
  std::string ownOutput;
  OwnOutputNote ownOutputBy;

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
  std::vector<Choice> choices;          // only with RunConfig::keepChoices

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
  // Only with RunConfig::keepChoices: the choices made since the record
  // before, ahead of the piece, phase or end they led to.
  virtual void choices(const Choice* /*made*/, size_t /*count*/) {}
  // The fault of the house that the run ended at, ahead of its end.
  virtual void fault(const HouseFault& /*fault*/) {}
  // What the house wrote to descriptors 1 and 2 itself, ahead of the end.
  virtual void ownOutput(const OwnOutputNote& /*note*/, std::string_view /*text*/) {}
  virtual void end(EndReason reason, int exitCode, uint64_t timeMs) = 0;
  // True once the sink wants no more: the run is then ended at once (killed)
  // and comes back without its end record. Asked after each chunk.
  virtual bool stopped() const { return false; }
};

// Keeps the whole record: the sink of the calls that return a RunResult, and
// of a run that is to be drawn whole.
class RunKeeper : public RunSink {
 public:
  void piece(int writer, uint64_t timeMs, std::string_view text) override;
  void phase(int thread, uint64_t timeMs, PhaseKind kind, uint32_t argument) override;
  void choices(const Choice* made, size_t count) override;
  void end(EndReason /*reason*/, int /*exitCode*/, uint64_t /*timeMs*/) override {}

  // The run kept, which ended as `end` says; the keeper is empty after.
  RunResult take(const RunEnd& end);

 private:
  RunResult kept_;
};

// The side of the process that exists for one run: installs the recording
// console and the scheduler, runs `body` as the simulated main thread, writes
// the record to the descriptor `fd` and ends the process. A program that
// calls exit() ends it too, with its record.
[[noreturn]] void runInThisProcess(const RunConfig& config, const std::function<int()>& body,
                                   int fd);

// The calendar time at virtual 0 that a seed gives (see RunConfig).
int64_t epochForSeed(uint64_t seed);

}  // namespace sim
