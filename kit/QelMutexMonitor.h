// The base of every monitor: one named mutex, shared between processes.
#pragma once

#include <cstdint>
#include <string>

#include "kit/ThreadAnnotations.h"
#include "platform/DirectMutex.h"
#include "platform/NamedMutex.h"
#include "platform/Types.h"

// Owns one named platform mutex from construction to destruction.
//
// The full name is composed from the constructor's arguments:
//   [ "P" <process id> if global is 0 ] "_QelMutexMonitor_" <name> "_" <n>
// where n is 0 unless `unique` is set, in which case it is the next value of a
// sequence shared by every unique monitor of the process (1 for the first).
// Monitors of the same full name, in this process or another, share one mutex.
//
// Construction writes "CreateMutex '<name>'" and, when the mutex already
// existed, a remark line to standard output; a mutex that can be neither
// opened nor created writes an error and ends the process with exit status 1,
// after writing the platform's reason as one line to standard error.
// Monitors are constructed from the main thread only.
//
// Inherited, and fixed: the composition of the name (other copies of the
// program find the house's mutex by it) and the texts of its lines.
// How the platform keeps the mutex is ours to change.
//
// lock() and unlock() may be called from any thread; the mutex is recursive
// and owned by the thread that locked it, which must be the one to unlock.
//
// For the compiler's lock checking the monitor itself is the mutex: a derived
// monitor marks its state GUARDED_BY(this), and Clang then rejects any access
// to it outside a lock() ... unlock() bracket.
class CAPABILITY("mutex") QelMutexMonitor {
 public:
  QelMutexMonitor(std::string name, int32_t global, int32_t unique);
  // Closes the mutex, then writes "Mutex '<name>' Closed" and flushes.
  ~QelMutexMonitor();

  QelMutexMonitor(const QelMutexMonitor&) = delete;
  QelMutexMonitor& operator=(const QelMutexMonitor&) = delete;

  // Waits up to `milliseconds` (platform::INFINITE: no limit) for ownership
  // and returns the platform's result unchanged. kAbandoned gives ownership as
  // kSignalled does; after kTimedOut or kFailed nothing is owned.
  //
  // The lock checking takes every call as acquiring the mutex. That is exact
  // for the program, whose every caller waits INFINITE and never examines the
  // result. A caller that passes a finite wait must test the result itself
  // and must not unlock() after kTimedOut or kFailed. The analysis cannot
  // follow it there: it models a failed attempt only for a result that is
  // true or false, and here two results of four own the mutex. Such a caller
  // is marked NO_THREAD_SAFETY_ANALYSIS with its reason.
  //
  // Defined here, as unlock() is, so that a lock costs the platform's call
  // and no more: where the platform allows, that call is made right here
  // (platform/DirectMutex.h), not behind one into the platform's library.
  platform::WaitResult lock(uint32_t milliseconds) ACQUIRE() {
    return platform::waitForMutex(handle, direct, milliseconds);
  }

  // Releases one level of ownership; false when the calling thread is not the
  // owner.
  bool unlock() RELEASE() { return platform::releaseMutex(handle, direct); }

  // The composed full name.
  const std::string& getName() const { return name; }

 private:
  std::string name;
  platform::MutexHandle handle = nullptr;
  // The handle's mutex as lock() and unlock() reach it inline; null where the
  // platform offers no such path. Not a second resource: it lives and dies
  // with `handle`.
  platform::DirectMutex* direct = nullptr;
};
