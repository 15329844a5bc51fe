// Contended hand-off: two threads of one process, or two processes, take and
// release one lock in a tight loop for a fixed round. Reported per round:
// operations per second of both sides together, and fairness, the smaller
// side's count over the larger one's (1 is an even split). Ours is judged
// against the robust recursive pthread mutex it is built on in pairs of rounds
// (againstFloor below); the other locks are shown for scale.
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
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"
#include "kit/QelMutexMonitor.h"
#include "kit/ThreadAnnotations.h"
#include "platform/Types.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRound = std::chrono::milliseconds(500);
constexpr auto kPairRound = std::chrono::milliseconds(100);
constexpr int kPairs = 16;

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

// Lets both sides go once both are ready, and stops them after `round`.
// Returns the length of the round in seconds.
double runRound(Control* control, Clock::duration round) {
  const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(20);
  while (control->ready.load() < 2) {
    if (Clock::now() > giveUp) {
      fail("getting both sides ready");
    }
    sched_yield();
  }
  const Clock::time_point start = Clock::now();
  control->go.store(1, std::memory_order_release);
  std::this_thread::sleep_for(round);
  control->stop.store(1);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// What one round gave.
struct Round {
  double seconds = 0;
  uint64_t counts[2] = {0, 0};

  double opsPerSecond() const { return static_cast<double>(counts[0] + counts[1]) / seconds; }
  // The smaller side's count over the larger one's; 1 is an even split.
  double fairness() const {
    const auto a = static_cast<double>(counts[0]);
    const auto b = static_cast<double>(counts[1]);
    return std::max(a, b) > 0 ? std::min(a, b) / std::max(a, b) : 0.0;
  }
};

Round finish(const Control* control, double seconds) {
  Round round;
  round.seconds = seconds;
  round.counts[0] = control->counts[0].load();
  round.counts[1] = control->counts[1].load();
  return round;
}

void report(benchmark::State& state, const Round& round) {
  state.SetIterationTime(round.seconds);
  state.counters["ops_per_s"] = round.opsPerSecond();
  state.counters["fairness"] = round.fairness();
  state.counters["side_a"] = static_cast<double>(round.counts[0]);
  state.counters["side_b"] = static_cast<double>(round.counts[1]);
}

// Two threads of this process share one lock object.
template <typename Lock>
Round threadRound(Lock& lock, Clock::duration length) {
  Control control;
  std::thread first(hammer<Lock>, std::ref(lock), &control, 0);
  std::thread second(hammer<Lock>, std::ref(lock), &control, 1);
  const double seconds = runRound(&control, length);
  first.join();
  second.join();
  return finish(&control, seconds);
}

// Two child processes; each opens the lock by itself with `open()`, which
// returns a std::unique_ptr to an object with lock() and unlock().
template <typename Open>
Round processRound(const Open& open, Clock::duration length) {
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
  const double seconds = runRound(control.get(), length);
  for (const pid_t child : children) {
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      fail("a child of the round");
    }
  }
  return finish(control.get(), seconds);
}

template <typename Lock>
void inThreads(benchmark::State& state, Lock& lock) {
  for (auto _ : state) {
    report(state, threadRound(lock, kRound));
  }
}

template <typename Open>
void inProcesses(benchmark::State& state, Open open) {
  for (auto _ : state) {
    report(state, processRound(open, kRound));
  }
}

// The median of `values`, which it reorders.
double median(std::vector<double>& values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Ours against the floor, in pairs of short rounds taken one right after the
// other, the order swapped from pair to pair. On a shared virtual machine the
// hand-off rate of one and the same lock jumps from round to round between
// levels (here about 9, 13, 18 and 25 M/s, for ours and the floor alike), and
// stays at one for seconds; rounds of the two locks taken apart, even in a
// random order, fall on different levels, and a ratio of their medians came
// out anywhere between 0.6 and 1.25 from one run to the next. The two rounds
// of a pair mostly share their level, so the median of the pairs' ratios
// compares the locks rather than the moments. `ours` and `floor` each run one
// round of the given length.
template <typename Ours, typename Floor>
void againstFloor(benchmark::State& state, const Ours& ours, const Floor& floor) {
  for (auto _ : state) {
    std::vector<double> ratios;
    std::vector<double> oursOps;
    std::vector<double> floorOps;
    std::vector<double> oursFairness;
    std::vector<double> floorFairness;
    double seconds = 0;
    for (int pair = 0; pair < kPairs; ++pair) {
      Round a;
      Round b;
      if (pair % 2 == 0) {
        a = ours(kPairRound);
        b = floor(kPairRound);
      } else {
        b = floor(kPairRound);
        a = ours(kPairRound);
      }
      seconds += a.seconds + b.seconds;
      ratios.push_back(a.opsPerSecond() / b.opsPerSecond());
      oursOps.push_back(a.opsPerSecond());
      floorOps.push_back(b.opsPerSecond());
      oursFairness.push_back(a.fairness());
      floorFairness.push_back(b.fairness());
    }
    state.SetIterationTime(seconds);
    std::vector<double> sorted = ratios;
    std::sort(sorted.begin(), sorted.end());
    state.counters["ratio"] = median(ratios);
    state.counters["ratio_q1"] = sorted[sorted.size() / 4];
    state.counters["ratio_q3"] = sorted[(3 * sorted.size()) / 4];
    state.counters["ours_ops_per_s"] = median(oursOps);
    state.counters["floor_ops_per_s"] = median(floorOps);
    state.counters["ours_fairness"] = median(oursFairness);
    state.counters["floor_fairness"] = median(floorFairness);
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
  std::unique_ptr<MonitorLock> ours;
  {
    const bench::QuietCout quiet;
    ours = std::make_unique<MonitorLock>(bench::privateName("HANDOFF_THREADS"));
  }
  const bench::SharedBlock<pthread_mutex_t> mutex;
  bench::initialiseRobustMutex(mutex.get(), true);
  RobustLock floor(mutex.get());
  againstFloor(
      state, [&ours](Clock::duration length) { return threadRound(*ours, length); },
      [&floor](Clock::duration length) { return threadRound(floor, length); });
  const bench::QuietCout quiet;
  ours.reset();
}

void processesQelMutexMonitor(benchmark::State& state) {
  const std::string name = bench::privateName("HANDOFF_PROCESSES");
  const bench::SharedBlock<pthread_mutex_t> mutex;
  bench::initialiseRobustMutex(mutex.get(), true);
  const auto openOurs = [&name] { return std::make_unique<MonitorLock>(name); };
  const auto openFloor = [&mutex] { return std::make_unique<RobustLock>(mutex.get()); };
  againstFloor(
      state, [&](Clock::duration length) { return processRound(openOurs, length); },
      [&](Clock::duration length) { return processRound(openFloor, length); });
}

void processesSemOpen(benchmark::State& state) {
  const std::string name = bench::privateName("handoff", "/");
  inProcesses(state, [&name] { return std::make_unique<SemLock>(name); });
  sem_unlink(name.c_str());
}

#define PHUS_HANDOFF(function) \
  BENCHMARK(function)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond)

PHUS_HANDOFF(threadsStdMutex);
PHUS_HANDOFF(threadsQelMutexMonitor);
PHUS_HANDOFF(processesQelMutexMonitor);
PHUS_HANDOFF(processesSemOpen);

}  // namespace

BENCHMARK_MAIN();
