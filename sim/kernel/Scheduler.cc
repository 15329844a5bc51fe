// The simulator's kernel: the ready threads, the virtual clock and the seeded
// choice of the next thread (see Scheduler.h).
#include "sim/kernel/Scheduler.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "sim/kernel/Fault.h"

namespace sim {
namespace {

Scheduler* activeScheduler = nullptr;
PhaseSink* phaseSink = nullptr;
StepWatch stepWatch = nullptr;

// After this many steps in a row of one thread at one instant while others
// could run, the plainest choice lets the next one run: a thread that polls
// through yield points must not starve the others when every choice is 0 (a
// shrink's tail, a short choices word). Far more than the real house ever
// takes in a row (a whole operation is a dozen steps), so that no seed of it
// runs differently.
constexpr uint64_t kFairStreak = 1000;

}  // namespace

const char* endReasonName(EndReason reason) {
  switch (reason) {
    case EndReason::kMainReturned:
      return "ended";
    case EndReason::kDeadlock:
      return "deadlock: every thread waits without a time limit";
    case EndReason::kTimeLimit:
      return "did not end within the time limit";
    case EndReason::kExitCalled:
      return "ended through exit()";
    case EndReason::kHouseFault:
      return "stopped at a fault of the house";
  }
  return "?";
}

Scheduler::Scheduler(const SchedulerOptions& options)
    : options_(options),
      seeded_(options.choices == nullptr ? std::make_unique<SeededChoices>(options.seed) : nullptr),
      choices_(options.choices != nullptr ? *options.choices : *seeded_) {
  if (activeScheduler != nullptr) {
    (void)std::fputs("phus-sim: a second scheduler in one process\n", stderr);
    std::abort();
  }
  activeScheduler = this;
}

Scheduler::~Scheduler() { activeScheduler = nullptr; }

Scheduler* Scheduler::active() { return activeScheduler; }

// With a calendar phase of 700 ms and a clock at 400 ms, the sum is 1100 ms, so the calendar
// stands one second after the epoch.
int64_t Scheduler::calendarSeconds() const {
  return options_.epochSeconds +
         static_cast<int64_t>((options_.machine.calendarPhaseMs + now_) / 1000U);
}

uint32_t Scheduler::choose(ChoiceContext context) {
  context.thread = current_ != nullptr ? current_->id : 0;
  context.nowMs = now_;
  return choices_.choose(context);
}

EndReason Scheduler::run(const std::function<int()>& body, int* exitCode) {
  body_ = body;
  exitCode_ = exitCode;
  native_ = std::make_unique<Fiber>();
  SimThread* main = spawn(nullptr, nullptr, options_.stackBytes);
  main->state = SimThread::State::kRunning;
  current_ = main;
  Fiber::switchTo(*native_, *main->fiber);
  // Back on the OS thread's own stack: the run is over. The threads that are
  // still suspended are never resumed.
  current_ = nullptr;
  return endReason_;
}

SimThread* Scheduler::spawn(platform::ThreadProc proc, void* argument, size_t stackBytes) {
  auto thread = std::make_unique<SimThread>();
  thread->id = static_cast<int>(threads_.size());
  thread->proc = proc;
  thread->argument = argument;
  thread->fiber = std::make_unique<Fiber>(std::max(stackBytes, options_.stackBytes),
                                          &Scheduler::threadMain, thread.get());
  SimThread* raw = thread.get();
  const bool startedByAnother = !threads_.empty();
  threads_.push_back(std::move(thread));
  alive_.push_back(raw);
  if (startedByAnother) {
    noteProgress();  // a car's time to its first drive counts from its start
  }
  if (startedByAnother && options_.machine.threadStartMaxMs != 0) {
    // Not yet on a processor: blocked until its first instant, which nothing
    // but the clock can bring forward.
    raw->state = SimThread::State::kBlocked;
    ChoiceContext start;
    start.kind = ChoiceKind::kStartDelay;
    start.limit = options_.machine.threadStartMaxMs;
    raw->deadlineMs = now_ + choose(start);
  }
  return raw;
}

void Scheduler::threadMain(void* self) {
  auto* thread = static_cast<SimThread*>(self);
  Scheduler* scheduler = activeScheduler;
  if (thread->id == 0) {
    *scheduler->exitCode_ = scheduler->body_();
    // Leaves this fiber for good, so thread 0, which has no proc, does not reach the call below.
    scheduler->endRun(EndReason::kMainReturned);
  }
  thread->exitCode = thread->proc(thread->argument);
  scheduler->finishCurrent();
}

SimThread* Scheduler::pick() {
  for (;;) {
    candidates_.clear();
    uint64_t earliest = kNever;
    for (SimThread* thread : alive_) {
      if (thread->state != SimThread::State::kBlocked || thread->deadlineMs <= now_) {
        candidates_.push_back(thread);
      } else if (thread->deadlineMs < earliest) {
        earliest = thread->deadlineMs;
      }
    }
    if (candidates_.size() == 1) {
      return candidates_.front();
    }
    if (!candidates_.empty()) {
      return chooseAmongCandidates();
    }
    if (earliest == kNever) {
      endRun(EndReason::kDeadlock);
    }
    if (earliest > options_.timeLimitMs) {
      endRun(EndReason::kTimeLimit);
    }
    checkLongWaits(earliest);
    checkProgress(earliest);
    now_ = earliest;
  }
}

// Option 0 is the running thread when it can go on, else the next ready one
// by number, so that the plainest schedule switches only when it must.
SimThread* Scheduler::chooseAmongCandidates() {
  const size_t count = candidates_.size();
  size_t offset = 0;
  while (offset < count && current_ != nullptr && candidates_[offset]->id < current_->id) {
    ++offset;
  }
  if (offset < count && candidates_[offset] == current_ && streak_ >= kFairStreak) {
    ++offset;  // the running thread has had its turn: the next goes first
  }
  if (offset == count) {
    offset = 0;
  }
  // The candidate `k` places after the offset, counted round.
  const auto at = [&](size_t k) { return offset + k < count ? offset + k : offset + k - count; };
  readyIds_.clear();
  for (size_t k = 0; k < count; ++k) {
    readyIds_.push_back(candidates_[at(k)]->id);
  }
  ChoiceContext next;
  next.kind = ChoiceKind::kNextThread;
  next.limit = static_cast<uint32_t>(count - 1);
  next.ready = &readyIds_;
  next.offset = static_cast<uint32_t>(offset);
  SimThread* chosen = candidates_[at(choose(next))];
  streak_ = chosen == current_ ? streak_ + 1 : 0;
  return chosen;
}

void watchSteps(StepWatch watch) { stepWatch = watch; }

void Scheduler::step() {
  const uint64_t steps = steps_.load(std::memory_order_relaxed) + 1;
  steps_.store(steps, std::memory_order_relaxed);
  if (stepWatch != nullptr) {
    stepWatch();
  }
  if (now_ != instant_) {
    instant_ = now_;
    stepsAtInstant_ = 0;
    streak_ = 0;
  }
  ++stepsAtInstant_;
  const RunLimits& limits = options_.limits;
  if (current_ == nullptr) {
    return;
  }
  if (limits.stepsAtOneInstant != 0 && stepsAtInstant_ > limits.stepsAtOneInstant) {
    HouseFault fault;
    fault.kind = FaultKind::kStepsAtOneInstant;
    fault.amount = stepsAtInstant_ - 1;
    houseFault(fault);
  }
  if (limits.steps != 0 && steps > limits.steps) {
    HouseFault fault;
    fault.kind = FaultKind::kTooManySteps;
    fault.amount = steps - 1;
    houseFault(fault);
  }
}

// A thread that waits for a mutex past the limit is a fault, found before the
// clock would pass that moment; the clock stops there. A limit reached only
// makes the run end, it never becomes a choice of the run, so that a clean
// run goes exactly as it would without the limit.
void Scheduler::checkLongWaits(uint64_t nextMs) {
  const uint64_t limit = options_.limits.mutexWaitMs;
  if (limit == 0) {
    return;
  }
  SimThread* longest = nullptr;
  for (SimThread* thread : alive_) {
    if (thread->state == SimThread::State::kBlocked && thread->waitsForMutex != nullptr &&
        thread->waitSinceMs + limit < nextMs &&
        (longest == nullptr || thread->waitSinceMs < longest->waitSinceMs)) {
      longest = thread;
    }
  }
  if (longest == nullptr) {
    return;
  }
  now_ = longest->waitSinceMs + limit;
  HouseFault fault;
  fault.kind = FaultKind::kLongMutexWait;
  fault.amount = limit;
  const SimThread* owner = ownerOf(longest->waitsForMutex, &fault.ownerSinceLine);
  fault.owner = owner != nullptr ? owner->id : -1;
  // Told of the waiting thread, though another is running when the clock stops.
  fault.thread = longest->id;
  houseFault(fault);
}

// No car that came back from the house for longer than the limit, while one
// is alive: found, as a long wait is, before the clock would pass that moment,
// with what each car thread is doing then. Every thread is blocked here (the
// clock moves only when none can run), so each either sleeps (a poll inside
// its operation, or its pause), waits for the mutex or waits without end.
void Scheduler::checkProgress(uint64_t nextMs) {
  const uint64_t limit = options_.limits.progressMs;
  if (limit == 0 || progressMs_ + limit >= nextMs ||
      std::none_of(alive_.begin(), alive_.end(), [](const SimThread* t) { return t->id != 0; })) {
    return;
  }
  now_ = progressMs_ + limit;
  HouseFault fault;
  fault.kind = FaultKind::kNoProgress;
  fault.amount = limit;
  const FaultSink* sink = faultSink();
  for (size_t id = 1; id < threads_.size() && id < kCarsTold; ++id) {
    const SimThread& thread = *threads_[id];
    CarDoing& activity = fault.activity[id];
    if (thread.state == SimThread::State::kFinished) {
      activity = CarDoing::kEnded;
    } else if (thread.waitsForMutex != nullptr) {
      activity = CarDoing::kMutexWait;
      if (fault.owner < 0) {
        const SimThread* owner = ownerOf(thread.waitsForMutex, &fault.ownerSinceLine);
        fault.owner = owner != nullptr ? owner->id : -1;
      }
    } else if (thread.deadlineMs == kNever) {
      activity = CarDoing::kWaits;
    } else {
      activity = thread.inPause ? CarDoing::kPauses : CarDoing::kPolls;
    }
    fault.activityLine[id] = sink != nullptr ? sink->lastLineOf(thread.id) : 0;
    if (fault.thread < 0 && activity != CarDoing::kEnded) {
      fault.thread = thread.id;  // told of the first car that is still there
    }
  }
  houseFault(fault);
}

// The threads that can never move again: of those blocked without a time
// limit, each that waits for a mutex or a thread's end whose holder is not
// itself such a thread is taken out, until none is. What stays waits for
// ever (a cycle, or a thread that sleeps without end at its root); when a car
// thread is among them, no car can ever move again, and the run has nothing
// more to show.
void Scheduler::checkForDeadlock() {
  std::vector<SimThread*> stuck;
  for (SimThread* thread : alive_) {
    if (thread->state == SimThread::State::kBlocked && thread->deadlineMs == kNever) {
      stuck.push_back(thread);
    }
  }
  const auto isStuck = [&](const SimThread* thread) {
    return thread != nullptr && std::find(stuck.begin(), stuck.end(), thread) != stuck.end();
  };
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < stuck.size(); ++i) {
      SimThread* thread = stuck[i];
      const SimThread* holder = nullptr;
      bool waitsForOne = false;
      if (thread->waitsForMutex != nullptr) {
        uint64_t since = 0;
        holder = ownerOf(thread->waitsForMutex, &since);
        waitsForOne = true;
      } else if (thread->waitsForThread != nullptr) {
        holder = thread->waitsForThread;
        waitsForOne = true;
      }
      if (waitsForOne && !isStuck(holder)) {
        stuck.erase(stuck.begin() + static_cast<std::ptrdiff_t>(i));
        changed = true;
        break;
      }
    }
  }
  const bool carStuck =
      std::any_of(stuck.begin(), stuck.end(), [](const SimThread* t) { return t->id != 0; });
  if (!carStuck) {
    return;
  }
  HouseFault fault;
  fault.kind = FaultKind::kDeadlock;
  for (const SimThread* thread : stuck) {
    if (thread->waitsForMutex != nullptr && thread->id < 32) {
      fault.waiters |= 1U << static_cast<unsigned>(thread->id);
      if (fault.owner < 0) {
        const SimThread* owner = ownerOf(thread->waitsForMutex, &fault.ownerSinceLine);
        fault.owner = owner != nullptr ? owner->id : -1;
      }
    }
  }
  houseFault(fault);
}

void Scheduler::reschedule() {
  SimThread* self = current_;
  SimThread* next = pick();
  next->state = SimThread::State::kRunning;
  if (next != self) {
    current_ = next;
    // Returns only when another thread switches back to this one, having already set current_ and
    // the state. A thread that merely yielded keeps kRunning while suspended, and pick() still
    // counts it as ready.
    Fiber::switchTo(*self->fiber, *next->fiber);
  }
}

void Scheduler::yieldPoint() {
  if (current_ == nullptr) {
    return;
  }
  step();
  if (alive_.size() <= 1) {
    return;
  }
  if (options_.machine.preemptPerMille != 0) {
    ChoiceContext preempt;
    preempt.kind = ChoiceKind::kPreempt;
    preempt.limit = std::max<uint32_t>(1, options_.machine.preemptMaxMs);
    preempt.perMille = options_.machine.preemptPerMille;
    const uint32_t lostMs = choose(preempt);
    if (lostMs != 0) {
      block(now_ + lostMs);
      return;
    }
  }
  reschedule();
}

bool Scheduler::block(uint64_t deadlineMs) {
  SimThread* self = current_;
  step();
  self->state = SimThread::State::kBlocked;
  self->deadlineMs = deadlineMs;
  self->woken = false;
  if (deadlineMs == kNever && options_.limits.houseRules) {
    checkForDeadlock();
  }
  reschedule();
  self->deadlineMs = kNever;
  return self->woken;
}

void Scheduler::sleepFor(uint64_t milliseconds) {
  uint64_t deadline = now_ + milliseconds;
  if (options_.machine.sleepJitterMs != 0) {
    ChoiceContext jitter;
    jitter.kind = ChoiceKind::kSleepJitter;
    jitter.limit = options_.machine.sleepJitterMs;
    deadline += choose(jitter);
  }
  if (options_.machine.lateSleepPerMille != 0) {
    ChoiceContext late;
    late.kind = ChoiceKind::kLateSleep;
    late.limit = std::max<uint32_t>(1, options_.machine.lateSleepMaxMs);
    late.perMille = options_.machine.lateSleepPerMille;
    deadline += choose(late);
  }
  const uint64_t tick = std::max<uint64_t>(1, options_.machine.timerTickMs);
  // Rounds up to a whole tick after the overshoots are added: with a tick of 15, 101 becomes 105
  // and 105 stays. The minimum tick of 1 prevents a division by zero.
  block((deadline + tick - 1) / tick * tick);
}

// Only makes the thread ready; the caller keeps running until it next gives up control. A thread
// that is not blocked is left as it is.
void Scheduler::wake(SimThread* thread) {
  if (thread->state == SimThread::State::kBlocked) {
    thread->state = SimThread::State::kReady;
    thread->deadlineMs = kNever;
    thread->woken = true;
  }
}

void Scheduler::finishCurrent() {
  SimThread* self = current_;
  notePhase(*self, PhaseKind::kEnded);
  self->state = SimThread::State::kFinished;
  // Must precede pick(), which would otherwise take the finished thread for a ready one. The
  // SimThread itself stays in threads_.
  alive_.erase(std::find(alive_.begin(), alive_.end(), self));
  abandonMutexesOf(self);
  // Joiners are woken before pick(), or it could see only blocked threads and report a deadlock.
  for (SimThread* joiner : self->joiners) {
    wake(joiner);
  }
  self->joiners.clear();
  SimThread* next = pick();
  next->state = SimThread::State::kRunning;
  current_ = next;
  Fiber::exitTo(*self->fiber, *next->fiber);
}

void Scheduler::endRun(EndReason reason) {
  // Set before the switch, since run() returns it as soon as the native fiber resumes.
  endReason_ = reason;
  SimThread* self = current_;
  current_ = nullptr;
  Fiber::exitTo(*self->fiber, *native_);
}

void tracePhases(PhaseSink* sink) { phaseSink = sink; }

// Does nothing without a sink or an active scheduler, so callers need not check whether phases are
// traced.
void notePhase(const SimThread& thread, PhaseKind kind, uint32_t argument) {
  Scheduler* sched = Scheduler::active();
  if (phaseSink == nullptr || sched == nullptr) {
    return;
  }
  phaseSink->phase(thread.id, sched->nowMs(), kind, argument);
}

}  // namespace sim
