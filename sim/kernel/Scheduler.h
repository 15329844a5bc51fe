// The simulator's kernel: simulated threads as fibers on one OS thread, a
// virtual clock, and a seeded choice of which thread runs next.
//
// One simulated thread runs at a time, until it blocks (a sleep, a wait for a
// mutex or a thread, a read of the scripted console) or reaches a yield point
// (every platform call that another thread could observe, and every insertion
// into standard output). At a yield point, or when the running thread blocks,
// the next thread is drawn with the run's generator from those that can run at
// the present instant. Code takes no virtual time; when no thread can run, the
// clock jumps to the earliest deadline. The same seed therefore gives the same
// run, step for step.
//
// A Scheduler belongs to the OS thread that calls run(), and everything here is
// called from that thread, from inside the simulated threads. At most one
// Scheduler exists in a process at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "platform/Thread.h"
#include "sim/host/Host.h"
#include "sim/kernel/Choices.h"

namespace platform {
struct NamedMutexEntry;
}

namespace sim {

inline constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

// How a run came to its end.
enum class EndReason : uint8_t {
  kMainReturned = 0,  // the main thread's body returned: the program ended
  kDeadlock = 1,      // every thread waits without a time limit
  kTimeLimit = 2,     // the clock would pass SchedulerOptions::timeLimitMs
  kExitCalled = 3,    // the program called exit() (set by the run's exit hook)
  kHouseFault = 4,    // the house did something the simulator ends a run for (sim/kernel/Fault.h)
};
const char* endReasonName(EndReason reason);

// What a simulated thread does to the mutex and the clock, for a picture of
// the run: the log shows only what the program writes, not when a car waits
// for the mutex, owns it or sleeps.
enum class PhaseKind : uint8_t {
  kMutexWait = 0,      // asked for a mutex that another thread owns
  kMutexOwned = 1,     // got a mutex (at once, or handed over by its owner)
  kMutexReleased = 2,  // gave it back (or ended while owning it)
  kSleep = 3,          // began a sleep of `argument` ms
  kEnded = 4,          // the thread's body returned
};

// The simulated machine's imperfections. All defaults are an ideal machine:
// a timer of 1 ms that is always on time, threads that run the moment they
// can. Every draw below is a choice of the run (sim/kernel/Choices.h), so a seed
// still gives one run.
struct Machine {
  // calendarPhaseMs (0..999) milliseconds of the calendar second at virtual
  // time 0 are already gone, so the next second begins at virtual time
  // 1000 - calendarPhaseMs.
  uint32_t calendarPhaseMs = 0;
  // The machine's timer ticks every timerTickMs ms from virtual time 0 (0 or
  // 1: every millisecond). A sleep ends at the first tick at or after its
  // time, so sleepers whose times fall within one tick wake together.
  uint32_t timerTickMs = 1;
  // A sleep of n ms is due after n plus 0 to sleepJitterMs ms, as a real
  // timer overshoots now and then.
  uint32_t sleepJitterMs = 0;
  // With this chance in a thousand a sleep is due 1 to lateSleepMaxMs ms
  // later still, as on a loaded machine, where a thread whose time has come
  // may wait long for a processor.
  uint32_t lateSleepPerMille = 0;
  uint32_t lateSleepMaxMs = 0;
  // A thread started by another first runs 0 to threadStartMaxMs ms later.
  uint32_t threadStartMaxMs = 0;
  // At each yield point, the running thread is preempted with this chance in
  // a thousand: it stops for 1 to preemptMaxMs ms of virtual time while the
  // others go on, as a thread of a busy machine loses its processor for a
  // time slice. It widens the windows between a test and the action on it.
  uint32_t preemptPerMille = 0;
  uint32_t preemptMaxMs = 0;
};

// The bounds that keep a wrong house from running on for ever. 0: none (the
// default, for tests of the kernel itself; a run of the program sets them).
struct RunLimits {
  // A wait for a mutex longer than this (virtual ms) is a fault.
  uint64_t mutexWaitMs = 0;
  // Longer than this (virtual ms) without a car thread (any but the main
  // one) coming back from an operation of the house, while one is alive, is
  // a fault: threads that only poll for what none of them will ever give.
  uint64_t progressMs = 0;
  // More steps (yield points and waits) than this without the clock moving
  // is a fault: a loop that polls without sleeping.
  uint64_t stepsAtOneInstant = 0;
  // More steps than this in the whole run is a fault.
  uint64_t steps = 0;
  // The monitor's rules of use (sleeping or polling while owning a mutex, a
  // car thread that returns from the house owning one, a release by a thread
  // that does not own it) and threads that can never move again are faults.
  // Off, the platform keeps the named mutex's own semantics alone (a release
  // by another thread fails) and a deadlock ends the run only when every
  // thread waits.
  bool houseRules = false;
};

struct SchedulerOptions {
  uint64_t seed = 1;
  // Calendar time at virtual time 0, in whole seconds (see Machine for the
  // part of the second already gone).
  int64_t epochSeconds = 1700000000;
  // No thread is woken later than this; the run ends instead.
  uint64_t timeLimitMs = kNever;
  Machine machine;
  // Where the run's choices come from; null: from `seed`. Not owned; it
  // outlives the Scheduler.
  ChoiceSource* choices = nullptr;
  // rand() returns a choice of the run rather than the thread's generator's
  // next value.
  bool freeRandom = false;
  // The least stack of every simulated thread.
  size_t stackBytes = size_t{256} * 1024;
  RunLimits limits;
};

// A simulated thread. Owned by the scheduler until the scheduler ends.
struct SimThread {
  enum class State : uint8_t { kRunning, kReady, kBlocked, kFinished };

  int id = 0;  // 0 for the main thread, then 1, 2, ... in order of creation
  State state = State::kReady;
  uint64_t deadlineMs = kNever;  // kBlocked: when the wait gives up
  bool woken = false;            // the last wait ended by wake(), not its deadline
  uint32_t randomState = 1;      // the thread's own rand() state
  platform::ThreadProc proc = nullptr;
  void* argument = nullptr;
  uint32_t exitCode = 0;
  std::vector<SimThread*> joiners;                       // blocked in waitForThread
  std::vector<platform::NamedMutexEntry*> ownedMutexes;  // abandoned if it ends
  // kBlocked: what the thread waits for, if anything (a mutex, another
  // thread's end), and since when it waits for the mutex.
  platform::NamedMutexEntry* waitsForMutex = nullptr;
  SimThread* waitsForThread = nullptr;
  uint64_t waitSinceMs = 0;
  // The mutex taken and given back since the car thread last drew its pause,
  // that is within its present operation.
  uint32_t taken = 0;
  uint32_t givenBack = 0;
  // The car thread has drawn its pause and not yet slept it; it sleeps it.
  // A car's other sleeps are polls inside its operation.
  bool pauseDrawn = false;
  bool inPause = false;
  std::unique_ptr<Fiber> fiber;
};

class Scheduler {
 public:
  explicit Scheduler(const SchedulerOptions& options);
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Runs `body` as simulated thread 0 until it returns (its result goes to
  // *exitCode) or the run cannot go on. Call once.
  EndReason run(const std::function<int()>& body, int* exitCode);

  // The scheduler of this process while it exists, else null.
  static Scheduler* active();

  uint64_t nowMs() const { return now_; }
  int64_t calendarSeconds() const;
  // The running simulated thread; null before run() and after it ended.
  SimThread* current() const { return current_; }

  // Lets another thread that can run now take over, if the generator says so.
  void yieldPoint();
  // Blocks the running thread until wake() or until the clock reaches
  // `deadlineMs` (kNever: no limit). True when woken.
  bool block(uint64_t deadlineMs);
  // Makes a blocked thread ready at the present instant. Other states: no-op.
  void wake(SimThread* thread);
  void sleepUntil(uint64_t deadlineMs) { block(deadlineMs); }
  // Sleeps `milliseconds` (> 0), then on to the timer's tick, with the
  // jitter and the lateness of the options.
  void sleepFor(uint64_t milliseconds);

  // A new thread that runs proc(argument) with at least `stackBytes` of
  // stack; ready at once, or after the start delay of the options when
  // another simulated thread starts it.
  SimThread* spawn(platform::ThreadProc proc, void* argument, size_t stackBytes);

  // The run's next choice of `context.kind` (REQUIRES: context.limit >= 1),
  // made for the running thread at the present instant.
  uint32_t choose(ChoiceContext context);
  Choices& choices() { return choices_; }
  bool freeRandom() const { return options_.freeRandom; }
  const RunLimits& limits() const { return options_.limits; }

  // Records that the program is ending through exit(); see EndReason.
  void noteExit() { endReason_ = EndReason::kExitCalled; }
  EndReason endReason() const { return endReason_; }

  // A car came back from its operation of the house: the run goes on.
  void noteProgress() { progressMs_ = now_; }

  // Ends the run at once for a fault of the house, already recorded.
  // Called from inside a simulated thread.
  [[noreturn]] void endForFault() { endRun(EndReason::kHouseFault); }

  // Every step so far (yield points, waits, switches): a watchdog that sees
  // it stand still knows that the running thread has not reached the
  // simulator since. Read from a signal handler of the run's own thread.
  uint64_t steps() const { return steps_.load(std::memory_order_relaxed); }

 private:
  static void threadMain(void* self);
  SimThread* pick();
  SimThread* chooseAmongCandidates();
  void reschedule();
  void step();
  void checkForDeadlock();
  void checkLongWaits(uint64_t nextMs);
  void checkProgress(uint64_t nextMs);
  [[noreturn]] void finishCurrent();
  [[noreturn]] void endRun(EndReason reason);

  SchedulerOptions options_;
  uint64_t now_ = 0;
  std::unique_ptr<SeededChoices> seeded_;  // the source when the options give none
  Choices choices_;
  std::function<int()> body_;
  int* exitCode_ = nullptr;
  EndReason endReason_ = EndReason::kMainReturned;
  std::unique_ptr<Fiber> native_;
  std::vector<std::unique_ptr<SimThread>> threads_;  // every thread, by id
  std::vector<SimThread*> alive_;                    // not finished, by id
  std::vector<SimThread*> candidates_;               // scratch for pick()
  std::vector<int> readyIds_;                        // scratch for pick()
  SimThread* current_ = nullptr;
  // The bounds of RunLimits and the fair plain choice.
  std::atomic<uint64_t> steps_{0};
  uint64_t stepsAtInstant_ = 0;
  uint64_t instant_ = 0;
  uint64_t streak_ = 0;      // times in a row the running thread went on while others were ready
  uint64_t progressMs_ = 0;  // when a car last came back from the house, or the last one started
};

// Called at every step of a run, when set (null: none): the run's guards look
// there for what the running thread did since its last step.
using StepWatch = void (*)();
void watchSteps(StepWatch watch);

// Releases what `thread` still owns as abandoned. Defined with the mutex.
void abandonMutexesOf(SimThread* thread);
// The thread that owns `mutex` (null when none) and the line since which it
// owns it. Defined with the mutex.
SimThread* ownerOf(const platform::NamedMutexEntry* mutex, uint64_t* sinceLine);

// Where the phases of the threads go when they are traced: the run's record.
class PhaseSink {
 public:
  virtual void phase(int thread, uint64_t timeMs, PhaseKind kind, uint32_t argument) = 0;

 protected:
  ~PhaseSink() = default;
};

// From now on notePhase() hands each phase to `sink` (nullptr: notes nothing,
// the default, so that a sweep's runs stay as small and fast as before).
void tracePhases(PhaseSink* sink);
// Notes that `thread` does `kind` now, when phases are traced.
void notePhase(const SimThread& thread, PhaseKind kind, uint32_t argument = 0);

}  // namespace sim
