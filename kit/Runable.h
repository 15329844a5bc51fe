// Something a thread can run.
#pragma once

#include <cstdint>

class QelThread;

// The interface of the work a QelThread executes. In this program a Runable is
// only ever the base of a QelThread, which runs its own run().
class Runable {
 public:
  // The work of the thread; the result becomes the thread's exit code.
  virtual int32_t run() = 0;
  virtual ~Runable() = default;

  Runable() = default;
  Runable(const Runable&) = delete;
  Runable& operator=(const Runable&) = delete;

  // The QelThread that executes this Runable; inside run() that is the thread
  // running it. Null until a QelThread has taken it on.
  QelThread* getThread() const { return thread; }

 private:
  friend class QelThread;
  QelThread* thread = nullptr;  // not owned
};
