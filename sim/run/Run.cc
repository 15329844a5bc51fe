// A simulated run: the side of the process that exists for it (console,
// scheduler, exit hook), and what its parent keeps of its record.
#include "sim/run/Run.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <utility>

#include "sim/kernel/Guards.h"
#include "sim/run/ChoiceSearch.h"

namespace sim {
namespace {

// The child's recorder; the exit hook finds it here.
Recorder* childRecorder = nullptr;

// The profiles of the run's own seed for every other continuation, fresh ones
// for the rest: a run that begins as another then goes on either in the same
// way or in another.
uint64_t searchStrategyAfterGiven(const RunConfig& config) {
  return config.searchAfterGiven % 2 == 1 ? config.seed : config.searchAfterGiven;
}

void recordOwnOutput() {
  const std::string own = ownOutputSoFar();
  childRecorder->ownOutput(ownOutputNote(), own.data(), own.size());
}

void recordExit() {
  Scheduler* sched = Scheduler::active();
  if (childRecorder == nullptr) {
    return;
  }
  std::cout.flush();
  if (sched != nullptr) {
    sched->noteExit();
  }
  const uint64_t now = sched != nullptr ? sched->nowMs() : 0;
  // The car threads run nothing but the house and their pauses: exit() from
  // one of them ends the program from inside the house.
  if (sched != nullptr && sched->current() != nullptr && sched->current()->id != 0) {
    HouseFault fault;
    fault.kind = FaultKind::kEndedInHouse;
    fault.thread = sched->current()->id;
    fault.timeMs = now;
    fault.line = childRecorder->linesSoFar() + 1;
    fault.lastLine = childRecorder->lastLineOf(fault.thread);
    std::memcpy(fault.call, "exit", sizeof "exit");
    // The status passed to exit() is not known here; the process's own is
    // taken in its place (sim/run/Runs.cc).
    fault.amount = kExitStatusUnknown;
    childRecorder->fault(fault);
    recordOwnOutput();
    childRecorder->end(EndReason::kHouseFault, -1, now);
    return;
  }
  recordOwnOutput();
  childRecorder->end(EndReason::kExitCalled, -1, now);
}

}  // namespace

void runInThisProcess(const RunConfig& config, const std::function<int()>& body, int fd) {
  // Owned by the child until it ends: exit() and the stream's own teardown
  // may still write to the console after the run.
  childRecorder = new Recorder(fd);                    // NOLINT(cppcoreguidelines-owning-memory)
  auto* out = new RecordingStreamBuf(*childRecorder);  // NOLINT(cppcoreguidelines-owning-memory)
  auto* in = new ScriptedStreamBuf(config.input);      // NOLINT(cppcoreguidelines-owning-memory)
  std::cout.rdbuf(out);
  std::cin.rdbuf(in);
  std::cin.clear();
  std::cout.clear();
  (void)std::atexit(recordExit);
  if (config.tracePhases) {
    tracePhases(childRecorder);
  }
  childRecorder->endAfterLines(config.lineLimit);
  childRecorder->boundLines(config.maxLines);
  reportFaultsTo(childRecorder);
  GuardOptions guards;
  guards.busyLoopMs = config.busyLoopMs;
  guards.captureOwnOutput = config.captureOwnOutput;
  armRunGuards(guards, *childRecorder);

  SchedulerOptions options;
  options.seed = config.seed;
  // Alive until the process ends: the run's last choices may come from the
  // exit hook.
  ChoiceSource* source = nullptr;
  if (config.choiceOrigin == RunConfig::ChoiceOrigin::kGiven) {
    ChoiceSource* after =
        config.searchAfterGiven != 0
            ? makeSearchChoices(searchStrategyAfterGiven(config), config.searchAfterGiven).release()
            : nullptr;
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory)
    source = new GivenChoices(config.choices, after);
  } else if (config.choiceOrigin == RunConfig::ChoiceOrigin::kSearch) {
    source = makeSearchChoices(config.seed, config.seed).release();
  }
  options.choices = source;
  options.freeRandom = config.freeRandom;
  options.epochSeconds = config.epochFromSeed ? epochForSeed(config.seed) : config.epochSeconds;
  options.timeLimitMs = config.timeLimitMs;
  options.machine = config.machine;
  options.limits = config.limits;
  int exitCode = -1;
  EndReason reason = EndReason::kMainReturned;
  uint64_t endTime = 0;
  {
    Scheduler sched(options);
    sched.choices().keep(config.keepChoices);
    reason = sched.run(body, &exitCode);
    endTime = sched.nowMs();
    std::cout.flush();
  }
  recordOwnOutput();
  childRecorder->end(reason, exitCode, endTime);
  // The record is complete. Exit handlers and destructors have nothing left
  // to do for the run, and in a forked copy the parent's have no business.
  std::_Exit(0);
}

void RunKeeper::piece(int writer, uint64_t timeMs, std::string_view text) {
  kept_.pieces.push_back({writer, std::string(text)});
  kept_.pieceTimesMs.push_back(timeMs);
}

void RunKeeper::phase(int thread, uint64_t timeMs, PhaseKind kind, uint32_t argument) {
  kept_.phases.push_back({thread, timeMs, kind, argument, kept_.pieces.size()});
}

void RunKeeper::choices(const Choice* made, size_t count) {
  kept_.choices.insert(kept_.choices.end(), made, made + count);
}

RunResult RunKeeper::take(const RunEnd& end) {
  RunResult result{end, std::move(kept_.pieces), std::move(kept_.pieceTimesMs),
                   std::move(kept_.phases), std::move(kept_.choices)};
  kept_ = {};
  return result;
}

std::string RunResult::log() const {
  std::string text;
  for (const logcheck::Piece& piece : pieces) {
    text += piece.text;
  }
  return text;
}

bool RunEnd::ended() const {
  return recorded && signal == 0 &&
         (endReason == EndReason::kMainReturned || endReason == EndReason::kExitCalled);
}

std::string RunEnd::endDescription() const {
  if (signal != 0) {
    return "killed by signal " + std::to_string(signal);
  }
  if (!recorded) {
    return "ended without a record, status " + std::to_string(exitCode);
  }
  std::string text = endReasonName(endReason);
  if (endReason == EndReason::kMainReturned || endReason == EndReason::kExitCalled) {
    text += ", status " + std::to_string(exitCode);
  }
  return text;
}

int64_t epochForSeed(uint64_t seed) {
  uint64_t z = seed * 0x9E3779B97F4A7C15ULL + 0x632BE59BD9B4E019ULL;
  z = (z ^ (z >> 31U)) * 0xBF58476D1CE4E5B9ULL;
  z ^= z >> 29U;
  // Somewhere in 2023..2026: plausible dates, far from any 32-bit edge.
  return 1672531200 + static_cast<int64_t>(z % (4ULL * 365 * 24 * 3600));
}

}  // namespace sim
