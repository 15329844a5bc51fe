// Cooperative execution contexts on one OS thread.
//
// A Fiber is a stack and the saved registers of code that runs on it. Exactly
// one fiber of an OS thread runs at a time; it gives the processor away only by
// calling switchTo() or exitTo(). No system call is made on a switch: on
// x86-64 the switch is a dozen instructions of our own; elsewhere it falls
// back to swapcontext() (sim/posix/FiberPosix.cc). On Windows the fibers are
// the system's own (sim/win32/FiberWin32.cc).
//
// The switches tell AddressSanitizer and ThreadSanitizer about the change of
// stack, so that both keep working in programs built with them. A switch is a
// synchronisation for ThreadSanitizer: code of two fibers of one OS thread is
// never reported as racing, since it never runs at the same time.
//
// Not thread-safe: a fiber is created, run and destroyed on one OS thread.
#pragma once

#include <cstddef>

namespace sim {

class Fiber {
 public:
  using Entry = void (*)(void* argument);

  // The OS thread's own context, the one running when the first fiber is
  // entered. It has no stack of its own to manage.
  Fiber();

  // A fiber that will run `entry(argument)` on a fresh stack of at least
  // `stackBytes` the first time something switches to it. `entry` must never
  // return: it ends with exitTo().
  Fiber(size_t stackBytes, Entry entry, void* argument);

  // REQUIRES: the fiber is not running. A fiber that was suspended and never
  // resumed is simply dropped with its stack.
  ~Fiber();

  Fiber(const Fiber&) = delete;
  Fiber& operator=(const Fiber&) = delete;

  // Suspends `from`, which must be the running fiber, and resumes `to`.
  // Returns when some fiber switches back to `from`.
  static void switchTo(Fiber& from, Fiber& to);

  // As switchTo(), for a fiber that will never run again: its stack may be
  // released as soon as `to` runs.
  [[noreturn]] static void exitTo(Fiber& from, Fiber& to);

 private:
  // Where a host system calls a fiber's start with a calling convention of
  // its own (Windows), its file defines this to call start().
  friend struct FiberHostStart;

  static void start(void* self);
  static void startPortable(unsigned int high, unsigned int low);
  static void finishSwitch(Fiber* from, Fiber* resumed);

  void* stackPointer_ = nullptr;  // saved while suspended
  void* mapping_ = nullptr;       // the mapped stack with its guard page
  size_t mappingBytes_ = 0;
  Entry entry_ = nullptr;
  void* argument_ = nullptr;
  // For the sanitizers: the usable stack, and their per-fiber state. A build
  // without the sanitizer, or with the fast switch, never reads the fields
  // that belong to the other case; they stay, so that every build lays the
  // class out alike.
  const void* stackBottom_ = nullptr;
  size_t stackBytes_ = 0;
  [[maybe_unused]] void* asanFakeStack_ = nullptr;
  [[maybe_unused]] void* tsanFiber_ = nullptr;
  [[maybe_unused]] bool ownsTsanFiber_ = false;
  [[maybe_unused]] void* context_ = nullptr;  // ucontext_t where the portable switch is used
};

}  // namespace sim
