// N uncontended lock+unlock pairs of one lock, and nothing else worth
// counting: bench/instructions.py runs it under valgrind for two values of N,
// so that the difference of the two counts is what N pairs cost, set-up and
// exit cancelled out. A count of instructions does not wander with the load of
// a shared machine, as the timings do.
//
// Usage: lock_count ours|floor N
//   ours   the monitor's named mutex, as the house locks it
//   floor  the bare robust, process-shared, recursive pthread mutex it is
//          built on, in shared memory
#include <pthread.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "bench/BenchSupport.h"
#include "kit/QelMutexMonitor.h"
#include "platform/Types.h"

int main(int argc, char** argv) {
  const std::string what = argc == 3 ? argv[1] : "";
  const long pairs = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 0;
  if ((what != "ours" && what != "floor") || pairs <= 0) {
    std::cerr << "usage: lock_count ours|floor N\n";
    return 2;
  }
  if (what == "ours") {
    std::unique_ptr<QelMutexMonitor> monitor;
    {
      const bench::QuietCout quiet;
      monitor = std::make_unique<QelMutexMonitor>(bench::privateName("COUNT"), 1, 0);
    }
    for (long i = 0; i < pairs; ++i) {
      monitor->lock(platform::INFINITE);
      monitor->unlock();
    }
    const bench::QuietCout quiet;
    monitor.reset();
  } else {
    const bench::SharedBlock<pthread_mutex_t> mutex;
    bench::initialiseRobustMutex(mutex.get(), true);
    for (long i = 0; i < pairs; ++i) {
      pthread_mutex_lock(mutex.get());
      pthread_mutex_unlock(mutex.get());
    }
    pthread_mutex_destroy(mutex.get());
  }
  return 0;
}
