// The platform layer on the simulator: every call of platform/*.h, served by
// the Scheduler instead of the operating system. The program above cannot
// tell the difference, except that time is virtual and runs are repeatable.
//
// The calls that block or hand something to another thread must be made from
// inside a simulated run; outside one they end the process with a message, so
// that a test that forgot to start the simulation fails loudly.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/NamedMutex.h"
#include "platform/NamedMutexTestHelper.h"
#include "platform/Process.h"
#include "platform/Random.h"
#include "platform/Thread.h"
#include "sim/kernel/Console.h"
#include "sim/kernel/Fault.h"
#include "sim/kernel/Scheduler.h"

namespace platform {

// One simulated mutex: every handle of one name refers to the same entry.
struct NamedMutexEntry {
  std::string key;
  int handles = 0;
  sim::SimThread* owner = nullptr;
  uint32_t depth = 0;
  uint64_t ownedSinceLine = 0;  // the line of the log at which the owner took it
  // The last owner ended while owning it and no waiter took it over yet.
  bool abandoned = false;
  std::vector<sim::SimThread*> waiters;  // in order of arrival
  sim::SimThread* grantedTo = nullptr;   // handed over, not yet resumed
  WaitResult grantResult = WaitResult::kSignalled;
};

// A handle of a simulated thread; the thread itself stays with the scheduler.
struct ThreadObject {
  sim::SimThread* thread = nullptr;
};

}  // namespace platform

namespace sim {
namespace {

using platform::NamedMutexEntry;
using platform::WaitResult;

Scheduler& scheduler(const char* call) {
  Scheduler* active = Scheduler::active();
  if (active == nullptr || active->current() == nullptr) {
    (void)std::fprintf(stderr, "phus-sim: platform::%s called outside a simulated run\n", call);
    std::abort();
  }
  return *active;
}

// The simulated process's mutexes. Entries stay allocated for the whole
// process (a child that runs one simulation), because a thread may still own
// a mutex whose last handle is closed; only the name is forgotten.
struct MutexRegistry {
  std::map<std::string, NamedMutexEntry*> byName;
  std::vector<std::unique_ptr<NamedMutexEntry>> all;
};

MutexRegistry& registry() {
  // Never destroyed: exit() may run late.
  static auto* instance = new MutexRegistry;  // NOLINT(cppcoreguidelines-owning-memory)
  return *instance;
}

constexpr char kDirectory[] = "/simulated";

uint64_t lineNow() {
  const FaultSink* sink = faultSink();
  return sink != nullptr ? sink->linesSoFar() + 1 : 0;
}

void takeOwnership(NamedMutexEntry* entry, SimThread* thread) {
  entry->owner = thread;
  entry->depth = 1;
  entry->ownedSinceLine = lineNow();
  ++thread->taken;
  thread->ownedMutexes.push_back(entry);
  notePhase(*thread, PhaseKind::kMutexOwned);
}

// Gives a free mutex to one of its waiters, a choice of the run.
void handOver(Scheduler& sched, NamedMutexEntry* entry, WaitResult result) {
  if (entry->waiters.empty()) {
    entry->abandoned = result == WaitResult::kAbandoned;
    return;
  }
  size_t chosen = 0;
  if (entry->waiters.size() > 1) {
    ChoiceContext waiter;
    waiter.kind = ChoiceKind::kMutexWaiter;
    waiter.limit = static_cast<uint32_t>(entry->waiters.size() - 1);
    chosen = sched.choose(waiter);
  }
  SimThread* next = entry->waiters[chosen];
  entry->waiters.erase(entry->waiters.begin() + static_cast<std::ptrdiff_t>(chosen));
  takeOwnership(entry, next);
  entry->grantedTo = next;
  entry->grantResult = result;
  entry->abandoned = false;
  sched.wake(next);
}

void dropOwned(SimThread* thread, NamedMutexEntry* entry) {
  auto& owned = thread->ownedMutexes;
  owned.erase(std::find(owned.begin(), owned.end(), entry));
}

}  // namespace

SimThread* ownerOf(const NamedMutexEntry* mutex, uint64_t* sinceLine) {
  *sinceLine = mutex->owner != nullptr ? mutex->ownedSinceLine : 0;
  return mutex->owner;
}

// The rules of the monitor's use that only the simulator can see; each ends
// the run at the call that breaks it. The first owned mutex is the one named
// (the program has one).
void faultIfOwning(FaultKind kind, uint64_t amount) {
  SimThread* self = Scheduler::active()->current();
  if (!Scheduler::active()->limits().houseRules || self->ownedMutexes.empty()) {
    return;
  }
  HouseFault fault;
  fault.kind = kind;
  fault.amount = amount;
  fault.owner = self->id;
  fault.ownerSinceLine = self->ownedMutexes.front()->ownedSinceLine;
  fault.taken = self->taken;
  fault.givenBack = self->givenBack;
  houseFault(fault);
}

void abandonMutexesOf(SimThread* thread) {
  Scheduler* sched = Scheduler::active();
  std::vector<NamedMutexEntry*> owned;
  owned.swap(thread->ownedMutexes);
  for (NamedMutexEntry* entry : owned) {
    notePhase(*thread, PhaseKind::kMutexReleased);
    entry->owner = nullptr;
    entry->depth = 0;
    handOver(*sched, entry, WaitResult::kAbandoned);
  }
}

}  // namespace sim

namespace platform {

void sleepMs(uint32_t milliseconds) {
  sim::Scheduler& sched = sim::scheduler("sleepMs");
  if (milliseconds != 0) {
    sim::notePhase(*sched.current(), sim::PhaseKind::kSleep, milliseconds);
  }
  // A thread that sleeps or polls while it owns the mutex keeps every other
  // thread out for as long as it waits. (Its sleep is noted first, so that a
  // picture of the run shows it beginning while the mutex is held.)
  sim::faultIfOwning(sim::FaultKind::kSleepWhileOwning, milliseconds);
  if (milliseconds == 0) {
    sched.yieldPoint();
    return;
  }
  sim::SimThread* self = sched.current();
  self->inPause = std::exchange(self->pauseDrawn, false);
  if (milliseconds == INFINITE) {
    sched.sleepUntil(sim::kNever);
  } else {
    sched.sleepFor(milliseconds);
  }
  self->inPause = false;
}

int64_t calendarTimeSeconds() { return sim::scheduler("calendarTimeSeconds").calendarSeconds(); }

uint32_t currentProcessId() {
  // One fixed number, so that names built from it repeat from run to run.
  return 4711;
}

bool stdoutIsTerminal() {
  // The simulated program writes into a recording, as into a pipe.
  return false;
}

bool stdoutTakesUtf8() { return false; }

void seedRandom(uint32_t seed) { sim::scheduler("seedRandom").current()->randomState = seed; }

int32_t nextRandom() {
  sim::Scheduler& sched = sim::scheduler("nextRandom");
  // The car threads draw their pause right after each operation of the house,
  // and the house itself draws nothing, so a draw marks the return from
  // bilKoererInd() or bilKoererUd(): a car thread must not own the mutex
  // there.
  sim::SimThread* self = sched.current();
  if (self->id != 0) {
    sim::faultIfOwning(sim::FaultKind::kReturnedOwning, 0);
    sched.noteProgress();
    self->pauseDrawn = true;
  }
  self->taken = 0;
  self->givenBack = 0;
  if (sched.freeRandom()) {
    sim::ChoiceContext value;
    value.kind = sim::ChoiceKind::kRandom;
    value.limit = 0x7FFF;
    return static_cast<int32_t>(sched.choose(value));
  }
  uint32_t& state = sched.current()->randomState;
  state = state * 214013U + 2531011U;
  return static_cast<int32_t>((state >> 16U) & 0x7FFFU);
}

std::string defaultMutexDirectory() { return sim::kDirectory; }

OpenedMutex openOrCreateMutexIn(const std::string& directory, std::string_view name) {
  sim::Scheduler& sched = sim::scheduler("openOrCreateMutex");
  if (name.size() > kMaxMutexNameBytes) {
    return {};
  }
  std::string key = directory;
  key.push_back('\0');
  key.append(name);
  sim::MutexRegistry& mutexes = sim::registry();
  OpenedMutex opened;
  auto found = mutexes.byName.find(key);
  if (found != mutexes.byName.end()) {
    opened.handle = found->second;
    opened.alreadyExisted = true;
  } else {
    mutexes.all.push_back(std::make_unique<NamedMutexEntry>());
    NamedMutexEntry* entry = mutexes.all.back().get();
    entry->key = key;
    mutexes.byName.emplace(std::move(key), entry);
    opened.handle = entry;
  }
  ++opened.handle->handles;
  sched.yieldPoint();
  return opened;
}

OpenedMutex openOrCreateMutex(std::string_view name) {
  return openOrCreateMutexIn(defaultMutexDirectory(), name);
}

WaitResult waitForMutex(MutexHandle handle, uint32_t milliseconds) {
  sim::Scheduler& sched = sim::scheduler("waitForMutex");
  if (handle == nullptr) {
    return WaitResult::kFailed;
  }
  sched.yieldPoint();
  sim::SimThread* self = sched.current();
  if (handle->owner == self) {
    ++handle->depth;
    ++self->taken;
    return WaitResult::kSignalled;
  }
  if (handle->owner == nullptr) {
    const bool abandoned = handle->abandoned;
    handle->abandoned = false;
    sim::takeOwnership(handle, self);
    return abandoned ? WaitResult::kAbandoned : WaitResult::kSignalled;
  }
  if (milliseconds == 0) {
    return WaitResult::kTimedOut;
  }
  handle->waiters.push_back(self);
  sim::notePhase(*self, sim::PhaseKind::kMutexWait);
  const uint64_t deadline = milliseconds == INFINITE ? sim::kNever : sched.nowMs() + milliseconds;
  self->waitsForMutex = handle;
  self->waitSinceMs = sched.nowMs();
  sched.block(deadline);
  self->waitsForMutex = nullptr;
  if (handle->grantedTo == self) {
    handle->grantedTo = nullptr;
    return handle->grantResult;
  }
  // The deadline came first.
  auto& waiters = handle->waiters;
  waiters.erase(std::find(waiters.begin(), waiters.end(), self));
  return WaitResult::kTimedOut;
}

bool releaseMutex(MutexHandle handle) {
  sim::Scheduler& sched = sim::scheduler("releaseMutex");
  if (handle == nullptr) {
    return false;
  }
  if (handle->owner != sched.current()) {
    if (!sched.limits().houseRules) {
      return false;
    }
    // The platform refuses it, as the system's own mutex does; the house
    // never looks at the answer, so the simulator says it.
    sim::HouseFault fault;
    fault.kind = sim::FaultKind::kReleaseNotOwned;
    fault.owner = handle->owner != nullptr ? handle->owner->id : -1;
    fault.ownerSinceLine = handle->owner != nullptr ? handle->ownedSinceLine : 0;
    fault.taken = sched.current()->taken;
    fault.givenBack = sched.current()->givenBack;
    sim::houseFault(fault);
  }
  ++sched.current()->givenBack;
  if (--handle->depth == 0) {
    sim::notePhase(*handle->owner, sim::PhaseKind::kMutexReleased);
    handle->owner = nullptr;
    sim::dropOwned(sched.current(), handle);
    sim::handOver(sched, handle, WaitResult::kSignalled);
  }
  sched.yieldPoint();
  return true;
}

bool closeMutex(MutexHandle handle) {
  sim::Scheduler& sched = sim::scheduler("closeMutex");
  if (handle == nullptr) {
    return false;
  }
  if (--handle->handles == 0) {
    sim::registry().byName.erase(handle->key);
  }
  sched.yieldPoint();
  return true;
}

// A simulated thread is always started: its failure is never written.
ThreadHandle startThread(ThreadProc proc, void* argument, size_t stackBytes, uint32_t* threadId,
                         std::string* /*failure*/) {
  sim::Scheduler& sched = sim::scheduler("startThread");
  sim::SimThread* thread = sched.spawn(proc, argument, stackBytes);
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): the opaque handle
  auto* handle = new ThreadObject{thread};
  if (threadId != nullptr) {
    *threadId = static_cast<uint32_t>(thread->id);
  }
  sched.yieldPoint();
  return handle;
}

WaitResult waitForThread(ThreadHandle handle, uint32_t milliseconds) {
  sim::Scheduler& sched = sim::scheduler("waitForThread");
  if (handle == nullptr) {
    return WaitResult::kFailed;
  }
  sched.yieldPoint();
  sim::SimThread* thread = handle->thread;
  if (thread->state == sim::SimThread::State::kFinished) {
    return WaitResult::kSignalled;
  }
  if (milliseconds == 0) {
    return WaitResult::kTimedOut;
  }
  thread->joiners.push_back(sched.current());
  const uint64_t deadline = milliseconds == INFINITE ? sim::kNever : sched.nowMs() + milliseconds;
  sched.current()->waitsForThread = thread;
  const bool ended = sched.block(deadline);
  sched.current()->waitsForThread = nullptr;
  if (ended) {
    return WaitResult::kSignalled;
  }
  auto& joiners = thread->joiners;
  joiners.erase(std::find(joiners.begin(), joiners.end(), sched.current()));
  return WaitResult::kTimedOut;
}

bool threadExitCode(ThreadHandle handle, uint32_t* exitCode) {
  if (handle == nullptr || handle->thread->state != sim::SimThread::State::kFinished) {
    return false;
  }
  if (exitCode != nullptr) {
    *exitCode = handle->thread->exitCode;
  }
  return true;
}

void closeThread(ThreadHandle handle) {
  delete handle;  // NOLINT(cppcoreguidelines-owning-memory): opaque handle
}

}  // namespace platform
