// What the simulator sees a house do wrong that its log cannot show: who owns
// the mutex and how deeply, who waits for it and since when, who sleeps, and
// whether anything can still happen. A run that shows such a fault ends at
// once with it (EndReason::kHouseFault), so that a wrong house is never
// awaited for ever, and the parent words it with the threads' names
// (sim/run/HouseFaults.h).
//
// A HouseFault is plain data of a fixed size, so that a signal handler of the
// run's process can write one without allocating.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

enum class FaultKind : uint8_t {
  kDeadlock = 0,           // threads that wait for ever for what only a waiting thread could give
  kLongMutexWait = 1,      // a thread waited for the mutex longer than the limit
  kSleepWhileOwning = 2,   // platform::sleepMs while owning the mutex
  kReturnedOwning = 3,     // a car thread came back from its operation still owning the mutex
  kReleaseNotOwned = 4,    // the mutex given back by a thread that does not own it
  kEndedInHouse = 5,       // the program ended from a car thread: exit, abort or a signal
  kBusyLoop = 6,           // a thread ran on without reaching the simulator (watchdog)
  kSystemCall = 7,         // a blocking service of the system called from a simulated thread
  kStepsAtOneInstant = 8,  // too many steps without virtual time passing
  kTooManySteps = 9,       // the run's bound on its steps
  kTooManyLines = 10,      // the run's bound on its log
  kNoProgress = 11,        // no car drove in or out for longer than the limit
};
inline constexpr size_t kFaultKinds = 12;

// kNoProgress: what each car thread was doing when the limit ran out.
enum class CarDoing : uint8_t {
  kNone = 0,       // no such thread
  kPolls = 1,      // sleeps inside its operation of the house: a poll for a flag
  kPauses = 2,     // sleeps its pause between two cars
  kMutexWait = 3,  // waits for the mutex
  kWaits = 4,      // waits without a time limit for something else
  kEnded = 5,      // its body returned
};
inline constexpr size_t kCarsTold = 8;  // the car threads a kNoProgress fault tells of

// kEndedInHouse by exit() with a status that only the process's end tells.
inline constexpr uint64_t kExitStatusUnknown = ~uint64_t{0};

// A short name of a kind, e.g. "sleep-while-owning": the checker's kind of
// the violation it becomes.
const char* faultKindName(FaultKind kind);

struct HouseFault {
  FaultKind kind = FaultKind::kDeadlock;
  int32_t thread = -1;    // the simulated thread at fault (its number)
  uint64_t timeMs = 0;    // virtual time
  uint64_t line = 0;      // the line of the log it happened on (the lines written before + 1)
  uint64_t lastLine = 0;  // the last line the thread wrote itself, 0 if none
  // The thread that owns the mutex (deadlock, long wait, release by another),
  // -1 when no one does, and the line since which it has owned it.
  int32_t owner = -1;
  uint64_t ownerSinceLine = 0;
  // Deadlock: the threads that wait for the mutex, one bit per number.
  uint32_t waiters = 0;
  // What the fault counts: the ms waited or asked to sleep, the steps, the
  // lines, the machine's ms of a busy loop, the signal.
  uint64_t amount = 0;
  // kReturnedOwning: how often the operation took the mutex and gave it back.
  uint32_t taken = 0;
  uint32_t givenBack = 0;
  // kSystemCall: the call; kEndedInHouse: "exit", "abort" or "signal".
  char call[32] = {};
  // kNoProgress: by thread number (index 0 is the main thread, never told),
  // what each car thread was doing and the last line it wrote itself.
  CarDoing activity[kCarsTold] = {};
  uint64_t activityLine[kCarsTold] = {};
};

// Who first printed past the program's console (sim/kernel/Guards.h): the
// thread whose step found the house's own output grown, its time and line.
struct OwnOutputNote {
  int32_t thread = -1;  // -1: not known
  uint64_t timeMs = 0;
  uint64_t line = 0;
  uint64_t offset = 0;  // the bytes of the log before it
};

// Where faults go: the run's record (the Recorder of the run's process).
class FaultSink {
 public:
  virtual void fault(const HouseFault& fault) = 0;
  // The lines of standard output so far, and the last line `thread` wrote.
  virtual uint64_t linesSoFar() const = 0;
  virtual uint64_t bytesSoFar() const = 0;
  virtual uint64_t lastLineOf(int thread) const = 0;

 protected:
  ~FaultSink() = default;
};

// From now on faults go to `sink` (null: nowhere).
void reportFaultsTo(FaultSink* sink);
FaultSink* faultSink();

// Fills in the running thread, the time and the lines, records `fault` and
// ends the run at once. Called from inside a simulated thread.
[[noreturn]] void houseFault(HouseFault fault);

}  // namespace sim
