// What one hand-over between two simulated threads costs with each way of
// switching: our fibers, swapcontext() (which saves and restores the signal
// mask with a system call each time), and two OS threads that take turns.
// Each iteration is one round trip, that is two hand-overs.
#include <ucontext.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <benchmark/benchmark.h>

#include "sim/host/Host.h"

namespace {

struct FiberPair {
  sim::Fiber main;
  sim::Fiber* other = nullptr;
  bool done = false;
};

void bounce(void* raw) {
  auto* pair = static_cast<FiberPair*>(raw);
  while (!pair->done) {
    sim::Fiber::switchTo(*pair->other, pair->main);
  }
  sim::Fiber::exitTo(*pair->other, pair->main);
}

// The benchmarks keep the BM_ names by which sim/bench_sweep.sh picks their
// lines out of the output.
void BM_OurFiberSwitch(benchmark::State& state) {  // NOLINT(readability-identifier-naming)
  FiberPair pair;
  sim::Fiber other(size_t{64} * 1024, &bounce, &pair);
  pair.other = &other;
  for ([[maybe_unused]] auto _ : state) {
    sim::Fiber::switchTo(pair.main, other);
  }
  pair.done = true;
  sim::Fiber::switchTo(pair.main, other);
}
BENCHMARK(BM_OurFiberSwitch);

ucontext_t mainContext;
ucontext_t otherContext;
bool contextDone = false;

void contextBounce() {
  while (!contextDone) {
    swapcontext(&otherContext, &mainContext);
  }
}

void BM_SwapContext(benchmark::State& state) {  // NOLINT(readability-identifier-naming)
  static char stack[64 * 1024];
  contextDone = false;
  getcontext(&otherContext);
  otherContext.uc_stack.ss_sp = stack;
  otherContext.uc_stack.ss_size = sizeof stack;
  otherContext.uc_link = &mainContext;
  makecontext(&otherContext, &contextBounce, 0);
  for ([[maybe_unused]] auto _ : state) {
    swapcontext(&mainContext, &otherContext);
  }
  contextDone = true;
  swapcontext(&mainContext, &otherContext);
}
BENCHMARK(BM_SwapContext);

void BM_OsThreadHandOff(benchmark::State& state) {  // NOLINT(readability-identifier-naming)
  std::mutex mutex;
  std::condition_variable changed;
  int turn = 0;  // 0: the benchmark's thread, 1: the other, 2: stop
  std::thread other([&] {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return turn != 0; });
      if (turn == 2) {
        return;
      }
      turn = 0;
      changed.notify_all();
    }
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    for ([[maybe_unused]] auto _ : state) {
      turn = 1;
      changed.notify_all();
      changed.wait(lock, [&] { return turn == 0; });
    }
    turn = 2;
    changed.notify_all();
  }
  other.join();
}
BENCHMARK(BM_OsThreadHandOff)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
