// The run's guards on Linux (see Guards.h). Three mechanisms, each chosen for
// what the others cannot do:
//
// - A timer of the process's CPU time, whose signal handler looks whether the
//   scheduler has taken a step since its last tick. A loop that never calls
//   the platform cannot be stopped from inside (it calls nothing) nor by a
//   step budget (it takes no steps); the machine's own time is what it
//   spends, and CPU time, unlike the clock on the wall, does not run on while
//   a loaded machine keeps the run waiting, so a busy machine does not make a
//   clean house look stuck. The handler runs on the thread that loops, which
//   is not inside the recorder (that takes no time), so it may write the
//   record's buffered part, the fault and the end with write() and end the
//   process. ThreadSanitizer holds such a signal back until the thread next
//   enters its runtime, so there a loop without any call is not stopped.
//   A second timer, of the clock on the wall, stops a thread that has not
//   come back from a call of the system that is not caught below (it uses no
//   CPU time) after ten times the bound; it counts its ticks, not their
//   overruns, so a process that was stopped (Ctrl-Z) and goes on is not
//   taken for one that blocks, and it leaves alone a run that waits for its
//   parent to read its record.
// - Link-time interposition of the system's blocking services: the runner
//   defines nanosleep, pthread_mutex_lock and the rest itself, so that the
//   house's calls (and those libstdc++ makes for std::this_thread::sleep_for,
//   std::mutex, std::condition_variable, std::thread) come here first. From a
//   simulated thread each is a fault, caught where it happens, before it can
//   block a run whose clock is virtual; anywhere else (phus-sim itself, the
//   parent of the runs) it goes on to the system's own through dlsym(RTLD_NEXT).
// - Handlers of abort() and of the signals of a crash, and exit() itself
//   interposed, so that a program that ends from inside the house says so,
//   with its thread, instead of leaving a record without an end (or, under a
//   leak checker, a report of what the run had not yet freed).
//
// The house's own output goes to a sealed in-memory file that cannot grow past
// kOwnOutputKeptBytes, so that a house that prints in a loop costs no disk and
// no memory beyond it; standard output's C stream is made unbuffered, so that
// what was printed is in the file whenever the run ends.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "sim/kernel/Fault.h"
#include "sim/kernel/Guards.h"
#include "sim/kernel/Scheduler.h"

namespace sim {
namespace {

Recorder* guardedRecorder = nullptr;
int ownOutputFd = -1;
// The memory file seen through a mapping: a step looks at one byte to learn
// whether the house has printed since (the file begins as zeros).
const volatile char* ownOutputMap = nullptr;
OwnOutputNote firstPrint;
uint32_t busyLoopMs = 0;
uint32_t tickMs = 0;
uint64_t stepsAtLastTick = 0;
uint32_t quietMs = 0;
constexpr uint32_t kWallTickMs = 1000;
uint64_t stepsAtLastWallTick = 0;
uint32_t wallQuietMs = 0;

// Where a handler keeps the house's own output while it ends the run.
char ownOutputCopy[kOwnOutputKeptBytes];
// The stack of the crash handlers: a fiber that overflows its own stack
// cannot run a handler on it.
char alternateStack[64 * 1024];

size_t ownOutputBytes() {
  if (ownOutputFd < 0) {
    return 0;
  }
  const off_t end = lseek(ownOutputFd, 0, SEEK_CUR);
  return end <= 0 ? 0 : static_cast<size_t>(end);
}

// Async-signal-safe: the house's output so far into ownOutputCopy.
size_t copyOwnOutput() {
  const size_t size = ownOutputBytes();
  size_t got = 0;
  while (got < size) {
    const ssize_t n = pread(ownOutputFd, ownOutputCopy + got, size - got, static_cast<off_t>(got));
    if (n <= 0) {
      break;
    }
    got += static_cast<size_t>(n);
  }
  return got;
}

// From a handler on the thread at fault: the fault recorded with what the
// house printed, and the process ended.
[[noreturn]] void endFromHandler(HouseFault fault) {
  const Scheduler* sched = Scheduler::active();
  if (sched != nullptr && sched->current() != nullptr) {
    fault.thread = sched->current()->id;
    fault.timeMs = sched->nowMs();
  }
  if (guardedRecorder != nullptr) {
    fault.line = guardedRecorder->linesSoFar() + 1;
    fault.lastLine = guardedRecorder->lastLineOf(fault.thread);
    const size_t own = copyOwnOutput();
    guardedRecorder->emergencyEnd(fault, firstPrint, ownOutputCopy, own);
  }
  _exit(0);
}

bool inSimulatedThread() {
  const Scheduler* sched = Scheduler::active();
  return sched != nullptr && sched->current() != nullptr;
}

void onTick(int /*signal*/) {
  const Scheduler* sched = Scheduler::active();
  if (sched == nullptr || sched->current() == nullptr) {
    quietMs = 0;
    return;
  }
  const uint64_t steps = sched->steps();
  if (steps != stepsAtLastTick) {
    stepsAtLastTick = steps;
    quietMs = 0;
    return;
  }
  quietMs += tickMs;
  if (quietMs >= busyLoopMs) {
    HouseFault fault;
    fault.kind = FaultKind::kBusyLoop;
    fault.amount = quietMs;
    endFromHandler(fault);
  }
}

void onWallTick(int /*signal*/) {
  const Scheduler* sched = Scheduler::active();
  if (sched == nullptr || sched->current() == nullptr ||
      (guardedRecorder != nullptr && guardedRecorder->flushing()) ||
      sched->steps() != stepsAtLastWallTick) {
    stepsAtLastWallTick = sched != nullptr ? sched->steps() : 0;
    wallQuietMs = 0;
    return;
  }
  wallQuietMs += kWallTickMs;
  if (wallQuietMs >= 10 * busyLoopMs) {
    HouseFault fault;
    fault.kind = FaultKind::kSystemCall;
    fault.amount = wallQuietMs;
    endFromHandler(fault);
  }
}

void onCrash(int signal) {
  if (!inSimulatedThread()) {
    (void)std::signal(signal, SIG_DFL);
    (void)raise(signal);
    return;
  }
  HouseFault fault;
  fault.kind = FaultKind::kEndedInHouse;
  fault.amount = static_cast<uint64_t>(signal);
  const char* call = signal == SIGABRT ? "abort" : "signal";
  std::memcpy(fault.call, call, std::strlen(call) + 1);
  endFromHandler(fault);
}

// A timer of `clock` that raises `signal`, handled by `handler`, every
// `periodMs`.
void startTimer(clockid_t clock, int signal, void (*handler)(int), uint32_t periodMs) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  if (sigaction(signal, &action, nullptr) != 0) {
    return;
  }
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = signal;
  timer_t timer{};
  if (timer_create(clock, &event, &timer) != 0) {
    return;
  }
  itimerspec period{};
  period.it_interval.tv_sec = periodMs / 1000;
  period.it_interval.tv_nsec = static_cast<long>(periodMs % 1000) * 1000000L;
  period.it_value = period.it_interval;
  (void)timer_settime(timer, 0, &period, nullptr);
}

void armWatchdog() {
  // Eight ticks within the bound, so that a loop is stopped at most an eighth
  // of it late (the first tick of a loop still sees the steps before it).
  tickMs = busyLoopMs >= 80 ? busyLoopMs / 8 : 10;
  startTimer(CLOCK_PROCESS_CPUTIME_ID, SIGVTALRM, onTick, tickMs);
  startTimer(CLOCK_MONOTONIC, SIGALRM, onWallTick, kWallTickMs);
}

void armCrashHandlers() {
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  (void)sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_handler = onCrash;
  action.sa_flags = SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
    (void)sigaction(signal, &action, nullptr);
  }
}

// Whether the house has printed since the last step: the thread that prints
// is the running one until its next step, which is here. Only the first print
// is looked for.
void lookForFirstPrint() {
  if (ownOutputMap[0] == 0) {
    return;
  }
  const Scheduler* sched = Scheduler::active();
  if (sched != nullptr && sched->current() != nullptr) {
    firstPrint.thread = sched->current()->id;
    firstPrint.timeMs = sched->nowMs();
  }
  if (guardedRecorder != nullptr) {
    firstPrint.line = guardedRecorder->linesSoFar() + 1;
    firstPrint.offset = guardedRecorder->bytesSoFar();
  }
  watchSteps(nullptr);
}

// Descriptors 1 and 2 into a memory file that cannot grow past what is kept.
// A sanitizer reports on descriptor 2, and its report must stay where the
// suite sees it, so a sanitized build keeps only descriptor 1.
void captureOwnOutput() {
  const int fd = memfd_create("phus-sim-house-output", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) {
    return;
  }
  if (ftruncate(fd, static_cast<off_t>(kOwnOutputKeptBytes)) != 0 ||
      fcntl(fd, F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SHRINK) != 0) {
    close(fd);
    return;
  }
  void* map = mmap(nullptr, kOwnOutputKeptBytes, PROT_READ, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    close(fd);
    return;
  }
  ownOutputMap = static_cast<const volatile char*>(map);
  watchSteps(lookForFirstPrint);
  (void)std::fflush(stdout);
  (void)std::setvbuf(stdout, nullptr, _IONBF, 0);
  (void)dup2(fd, 1);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  (void)std::fflush(stderr);
  (void)dup2(fd, 2);
#endif
  ownOutputFd = fd;
}

// A blocking service of the system called from a simulated thread.
[[noreturn]] void systemCall(const char* name) {
  HouseFault fault;
  fault.kind = FaultKind::kSystemCall;
  std::strncpy(fault.call, name, sizeof fault.call - 1);
  houseFault(fault);
}

// The system's own `name`, the next definition after ours.
template <typename Function>
Function systemOwn(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

void armRunGuards(const GuardOptions& options, Recorder& recorder) {
  guardedRecorder = &recorder;
  armCrashHandlers();
  if (options.captureOwnOutput) {
    captureOwnOutput();
  }
  if (options.busyLoopMs != 0) {
    busyLoopMs = options.busyLoopMs;
    armWatchdog();
  }
}

OwnOutputNote ownOutputNote() { return firstPrint; }

std::string ownOutputSoFar() {
  if (ownOutputFd < 0) {
    return {};
  }
  (void)std::fflush(stdout);
  return std::string(ownOutputCopy, copyOwnOutput());
}

}  // namespace sim

// The interposed services. Each is declared as the system declares it,
// noexcept included; the names are the system's, so they cannot follow ours.
// NOLINTBEGIN(readability-identifier-naming,readability-inconsistent-declaration-parameter-name)
#define PHUS_GUARD(name)          \
  if (sim::inSimulatedThread()) { \
    sim::systemCall(#name);       \
  }                               \
  static const auto own = sim::systemOwn<decltype(&::name)>(#name)

extern "C" {

int nanosleep(const timespec* duration, timespec* remaining) {
  PHUS_GUARD(nanosleep);
  return own(duration, remaining);
}

int clock_nanosleep(clockid_t clock, int flags, const timespec* until, timespec* remaining) {
  PHUS_GUARD(clock_nanosleep);
  return own(clock, flags, until, remaining);
}

int usleep(useconds_t microseconds) {
  PHUS_GUARD(usleep);
  return own(microseconds);
}

unsigned int sleep(unsigned int seconds) {
  PHUS_GUARD(sleep);
  return own(seconds);
}

int pause() {
  PHUS_GUARD(pause);
  return own();
}

int pthread_mutex_lock(pthread_mutex_t* mutex) noexcept {
  PHUS_GUARD(pthread_mutex_lock);
  return own(mutex);
}

int pthread_mutex_trylock(pthread_mutex_t* mutex) noexcept {
  PHUS_GUARD(pthread_mutex_trylock);
  return own(mutex);
}

int pthread_mutex_timedlock(pthread_mutex_t* mutex, const timespec* until) noexcept {
  PHUS_GUARD(pthread_mutex_timedlock);
  return own(mutex, until);
}

int pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex) {
  PHUS_GUARD(pthread_cond_wait);
  return own(condition, mutex);
}

int pthread_cond_timedwait(pthread_cond_t* condition, pthread_mutex_t* mutex,
                           const timespec* until) {
  PHUS_GUARD(pthread_cond_timedwait);
  return own(condition, mutex, until);
}

int pthread_cond_clockwait(pthread_cond_t* condition, pthread_mutex_t* mutex, clockid_t clock,
                           const timespec* until) {
  PHUS_GUARD(pthread_cond_clockwait);
  return own(condition, mutex, clock, until);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) noexcept {
  PHUS_GUARD(pthread_create);
  return own(thread, attributes, start, argument);
}

int pthread_join(pthread_t thread, void** result) {
  PHUS_GUARD(pthread_join);
  return own(thread, result);
}

// From a car thread, the end of the program from inside the house; from the
// main thread (the kit's fatal errors) and outside a run, the system's own.
void exit(int status) noexcept {
  const sim::Scheduler* sched = sim::Scheduler::active();
  if (sched != nullptr && sched->current() != nullptr && sched->current()->id != 0) {
    sim::HouseFault fault;
    fault.kind = sim::FaultKind::kEndedInHouse;
    fault.amount = static_cast<uint64_t>(static_cast<unsigned>(status));
    std::memcpy(fault.call, "exit", sizeof "exit");
    sim::houseFault(fault);
  }
  static const auto own = sim::systemOwn<void (*)(int)>("exit");
  own(status);
  std::abort();  // the system's exit does not come back
}

int sem_wait(sem_t* semaphore) {
  PHUS_GUARD(sem_wait);
  return own(semaphore);
}

}  // extern "C"
// NOLINTEND(readability-identifier-naming,readability-inconsistent-declaration-parameter-name)
