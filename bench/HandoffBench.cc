// Contended hand-off: two threads of one process, or two processes, take and
// release one lock in a tight loop for a fixed round. Reported per round:
// operations per second of both sides together, and fairness, the smaller
// side's count over the larger one's (1 is an even split).
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"
#include "kit/QelMutexMonitor.h"
#include "kit/ThreadAnnotations.h"
#include "platform/Types.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRound = std::chrono::milliseconds(500);

static_assert(std::atomic<uint64_t>::is_always_lock_free);

// Lives in shared memory, so that it also serves two processes.
struct Control {
  std::atomic<int> ready{0};
  std::atomic<int> go{0};
  std::atomic<int> stop{0};
  std::atomic<uint64_t> counts[2] = {0, 0};
  uint64_t guarded = 0;  // changed only under the lock being measured
};

using bench::fail;

// One side of the round: announce, wait for the start, then lock, touch the
// guarded word, unlock, until told to stop.
template <typename Lock>
void hammer(Lock& lock, Control* control, int side) {
  control->ready.fetch_add(1);
  while (control->go.load(std::memory_order_acquire) == 0) {
    sched_yield();
  }
  uint64_t done = 0;
  while (control->stop.load(std::memory_order_relaxed) == 0) {
    lock.lock();
    ++control->guarded;
    lock.unlock();
    ++done;
  }
  control->counts[side].store(done);
}

// Lets both sides go once both are ready, and stops them after one round.
// Returns the length of the round in seconds.
double runRound(Control* control) {
  const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(20);
  while (control->ready.load() < 2) {
    if (Clock::now() > giveUp) {
      fail("getting both sides ready");
    }
    sched_yield();
  }
  const Clock::time_point start = Clock::now();
  control->go.store(1, std::memory_order_release);
  std::this_thread::sleep_for(kRound);
  control->stop.store(1);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void report(benchmark::State& state, const Control* control, double seconds) {
  const auto a = static_cast<double>(control->counts[0].load());
  const auto b = static_cast<double>(control->counts[1].load());
  state.SetIterationTime(seconds);
  state.counters["ops_per_s"] = (a + b) / seconds;
  state.counters["fairness"] = std::max(a, b) > 0 ? std::min(a, b) / std::max(a, b) : 0.0;
  state.counters["side_a"] = a;
  state.counters["side_b"] = b;
}

// Two threads of this process share one lock object.
template <typename Lock>
void inThreads(benchmark::State& state, Lock& lock) {
  for (auto _ : state) {
    Control control;
    std::thread first(hammer<Lock>, std::ref(lock), &control, 0);
    std::thread second(hammer<Lock>, std::ref(lock), &control, 1);
    const double seconds = runRound(&control);
    first.join();
    second.join();
    report(state, &control, seconds);
  }
}

// Two child processes; each opens the lock by itself with `open()`, which
// returns a std::unique_ptr to an object with lock() and unlock().
template <typename Open>
void inProcesses(benchmark::State& state, Open open) {
  for (auto _ : state) {
    const bench::SharedBlock<Control> control;
    pid_t children[2] = {-1, -1};
    for (int side = 0; side < 2; ++side) {
      children[side] = fork();
      if (children[side] < 0) {
        fail("fork");
      }
      if (children[side] == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive an interrupted run
        std::cout.rdbuf(nullptr);          // the monitor's own lines are not ours to show
        auto lock = open();
        hammer(*lock, control.get(), side);
        lock.reset();
        _exit(0);
      }
    }
    const double seconds = runRound(control.get());
    for (const pid_t child : children) {
      int status = 0;
      if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fail("a child of the round");
      }
    }
    report(state, control.get(), seconds);
  }
}

class MonitorLock {
 public:
  explicit MonitorLock(const std::string& name) : monitor_(name, 1, 0) {}
  void lock() ACQUIRE(monitor_) { monitor_.lock(platform::INFINITE); }
  void unlock() RELEASE(monitor_) { monitor_.unlock(); }

 private:
  QelMutexMonitor monitor_;
};

class SemLock {
 public:
  explicit SemLock(const std::string& name) : semaphore_(sem_open(name.c_str(), O_CREAT, 0600, 1)) {
    if (semaphore_ == SEM_FAILED) {
      fail("sem_open");
    }
  }
  ~SemLock() { sem_close(semaphore_); }
  SemLock(const SemLock&) = delete;
  SemLock& operator=(const SemLock&) = delete;
  void lock() { sem_wait(semaphore_); }
  void unlock() { sem_post(semaphore_); }

 private:
  sem_t* semaphore_;
};

// The raw robust, process-shared, recursive pthread mutex that the named mutex
// is built on, here in anonymous shared memory: the floor for ours.
class RobustLock {
 public:
  explicit RobustLock(pthread_mutex_t* mutex) : mutex_(mutex) {}
  void lock() { pthread_mutex_lock(mutex_); }
  void unlock() { pthread_mutex_unlock(mutex_); }

 private:
  pthread_mutex_t* mutex_;
};

void threadsStdMutex(benchmark::State& state) {
  std::mutex mutex;
  inThreads(state, mutex);
}

void threadsQelMutexMonitor(benchmark::State& state) {
  std::unique_ptr<MonitorLock> lock;
  {
    const bench::QuietCout quiet;
    lock = std::make_unique<MonitorLock>(bench::privateName("HANDOFF_THREADS"));
  }
  inThreads(state, *lock);
  const bench::QuietCout quiet;
  lock.reset();
}

void threadsRobustPthread(benchmark::State& state) {
  const bench::SharedBlock<pthread_mutex_t> mutex;
  bench::initialiseRobustMutex(mutex.get(), true);
  RobustLock lock(mutex.get());
  inThreads(state, lock);
}

void processesQelMutexMonitor(benchmark::State& state) {
  const std::string name = bench::privateName("HANDOFF_PROCESSES");
  inProcesses(state, [&name] { return std::make_unique<MonitorLock>(name); });
}

void processesSemOpen(benchmark::State& state) {
  const std::string name = bench::privateName("handoff", "/");
  inProcesses(state, [&name] { return std::make_unique<SemLock>(name); });
  sem_unlink(name.c_str());
}

void processesRobustPthread(benchmark::State& state) {
  const bench::SharedBlock<pthread_mutex_t> mutex;
  bench::initialiseRobustMutex(mutex.get(), true);
  inProcesses(state, [&mutex] { return std::make_unique<RobustLock>(mutex.get()); });
}

#define PHUS_HANDOFF(function) \
  BENCHMARK(function)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond)

PHUS_HANDOFF(threadsStdMutex);
PHUS_HANDOFF(threadsQelMutexMonitor);
PHUS_HANDOFF(threadsRobustPthread);
PHUS_HANDOFF(processesQelMutexMonitor);
PHUS_HANDOFF(processesSemOpen);
PHUS_HANDOFF(processesRobustPthread);

}  // namespace

BENCHMARK_MAIN();
