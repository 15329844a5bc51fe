// A thread object with cooperative stopping.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "kit/Runable.h"
#include "platform/Thread.h"

// Runs its own run() on a platform thread. Subclasses override run() and poll
// getThread()->isStopped() to honour stop().
//
// Lifecycle: constructed -> start() -> running -> finished -> join(). The
// object may be destroyed before start() or after its thread has ended; the
// controlling thread always joins first. Destroying it while run() executes,
// and running a run() that was not overridden, write an error and end the
// whole process with exit status 1.
//
// start(), join() and the destructor are for the controlling thread; stop()
// and isStopped() may be called from any thread at any time.
class QelThread : public Runable {
 public:
  explicit QelThread(std::string name);
  ~QelThread() override;

  QelThread(const QelThread&) = delete;
  QelThread& operator=(const QelThread&) = delete;

  // The default is a fatal error: every class meant to run overrides it.
  int32_t run() override;

  // Creates the platform thread, which enters run() at once. Called at most
  // once. If the platform refuses, writes "Error - Thread not started" to
  // standard output and the system's reason to standard error, and the
  // process ends with exit status 1.
  void start();

  // Waits up to `milliseconds` (platform::INFINITE: no limit) for the thread
  // to end, then closes its handle whatever the wait gave; a thread still
  // running goes on detached. Called once per started thread, never on one
  // that was not started.
  void join(uint32_t milliseconds);

  // Asks run() to finish. Never reset; allowed before start().
  void stop();

  // Non-zero once stop() has been called.
  int32_t isStopped() const;

 private:
  static uint32_t threadEntry(void* self);

  Runable* runable;                         // not owned; this object itself
  platform::ThreadHandle handle = nullptr;  // owned from start() until join()
  uint32_t threadId = 0;
  std::string name;
  std::atomic<int32_t> stopRequested{0};
  std::atomic<int32_t> running{0};  // 1 exactly while run() executes
};
