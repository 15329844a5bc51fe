// A fault of the house recorded and its run ended (see Fault.h).
#include "sim/kernel/Fault.h"

#include <cstdio>
#include <cstdlib>

#include "sim/kernel/Scheduler.h"

namespace sim {
namespace {

// Completes a fault with what only the running simulation knows, hands it to the registered sink
// and ends the run. The sink is one pointer for the whole process, not owned here, so it must
// outlive its registration.
FaultSink* sink = nullptr;

}  // namespace

const char* faultKindName(FaultKind kind) {
  switch (kind) {
    case FaultKind::kDeadlock:
      return "deadlock";
    case FaultKind::kLongMutexWait:
      return "long-mutex-wait";
    case FaultKind::kSleepWhileOwning:
      return "sleep-while-owning";
    case FaultKind::kReturnedOwning:
      return "returned-owning";
    case FaultKind::kReleaseNotOwned:
      return "release-not-owned";
    case FaultKind::kEndedInHouse:
      return "ended-in-house";
    case FaultKind::kBusyLoop:
      return "busy-loop";
    case FaultKind::kSystemCall:
      return "system-call";
    case FaultKind::kStepsAtOneInstant:
      return "steps-at-one-instant";
    case FaultKind::kTooManySteps:
      return "too-many-steps";
    case FaultKind::kTooManyLines:
      return "too-many-lines";
    case FaultKind::kNoProgress:
      return "no-progress";
  }
  // Reached only by a value that is none of the enumerators.
  return "?";
}

void reportFaultsTo(FaultSink* to) { sink = to; }

FaultSink* faultSink() { return sink; }

void houseFault(HouseFault fault) {
  Scheduler* sched = Scheduler::active();
  if (sched == nullptr || sched->current() == nullptr) {
    (void)std::fputs("phus-sim: a fault of the house outside a simulated run\n", stderr);
    std::abort();
  }
  fault.timeMs = sched->nowMs();
  // A thread set by the caller is kept; the default -1 means the running one.
  if (fault.thread < 0) {
    fault.thread = sched->current()->id;
  }
  if (sink != nullptr) {
    fault.line = sink->linesSoFar() + 1;
    fault.lastLine = sink->lastLineOf(fault.thread);
    sink->fault(fault);
  }
  // Comes last because control does not return from here, so the sink must have the fault already.
  sched->endForFault();
}

}  // namespace sim
