// The kernel's bounds on a run that cannot make progress: threads that can
// never move again, a wait for the mutex past its limit, steps without time
// passing, and the run's bounds on steps and lines; and the plainest choice's
// fairness. Each body runs as the main thread of a simulated run in a process
// of its own (a body that the rule did not stop would run until the bound of
// its case in CTest).
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/NamedMutex.h"
#include "platform/Random.h"
#include "platform/Thread.h"
#include "sim/kernel/Fault.h"
#include "sim/run/Runs.h"
#include "tests/support/Sanitizers.h"

namespace {

using platform::INFINITE;

sim::RunConfig withRules() {
  sim::RunConfig config;
  config.epochFromSeed = false;
  config.timeLimitMs = 100ULL * 3600 * 1000;
  config.limits.houseRules = true;
  return config;
}

// Every choice 0, as a shrink's tail and a short choices word make them.
sim::RunConfig plain(sim::RunConfig config) {
  config.choiceOrigin = sim::RunConfig::ChoiceOrigin::kGiven;
  return config;
}

platform::MutexHandle mutexNamed(const char* name) {
  return platform::openOrCreateMutex(name).handle;
}

TEST(SimFaultTest, ThreadsThatCanNeverMoveAgainAreADeadlockAtOnce) {
  const sim::RunResult result = sim::runIsolated(withRules(), [] {
    static platform::MutexHandle a = mutexNamed("a");
    static platform::MutexHandle b = mutexNamed("b");
    static std::atomic<bool> hasB{false};
    platform::waitForMutex(a, INFINITE);
    platform::startThread(
        [](void*) -> uint32_t {
          platform::waitForMutex(b, INFINITE);
          hasB = true;
          platform::waitForMutex(a, INFINITE);
          return 0;
        },
        nullptr, 0, nullptr);
    // Each insertion lets the other thread run, and no time passes.
    while (!hasB) {
      std::cout << ".";
    }
    platform::waitForMutex(b, INFINITE);
    return 0;
  });
  ASSERT_TRUE(result.fault.has_value());
  EXPECT_EQ(result.endReason, sim::EndReason::kHouseFault);
  EXPECT_EQ(result.fault->kind, sim::FaultKind::kDeadlock);
  EXPECT_EQ(result.fault->timeMs, 0U);
  // Both wait for a mutex, and each's owner is the other.
  EXPECT_EQ(result.fault->waiters, 0b11U);
  EXPECT_GE(result.fault->owner, 0);
}

TEST(SimFaultTest, ATimedWaitOfTheOwnerIsNoDeadlockButTheLongWaitIsAFault) {
  sim::RunConfig config = withRules();
  config.limits.mutexWaitMs = uint64_t{60} * 1000;
  const sim::RunResult result = sim::runIsolated(config, [] {
    static platform::MutexHandle m = mutexNamed("m");
    platform::waitForMutex(m, INFINITE);
    std::cout << "main has m\n";
    platform::ThreadHandle sleeper = platform::startThread(
        [](void*) -> uint32_t {
          platform::sleepMs(10 * 60 * 1000);
          return 0;
        },
        nullptr, 0, nullptr);
    platform::startThread(
        [](void*) -> uint32_t {
          platform::waitForMutex(m, INFINITE);
          return 0;
        },
        nullptr, 0, nullptr);
    // Holds the mutex for five minutes without sleeping.
    platform::waitForThread(sleeper, 5 * 60 * 1000);
    return 0;
  });
  ASSERT_TRUE(result.fault.has_value());
  EXPECT_EQ(result.fault->kind, sim::FaultKind::kLongMutexWait);
  EXPECT_EQ(result.fault->thread, 2);
  EXPECT_EQ(result.fault->owner, 0);
  EXPECT_EQ(result.fault->ownerSinceLine, 1U);
  EXPECT_EQ(result.fault->amount, 60U * 1000);
  EXPECT_EQ(result.fault->timeMs, 60U * 1000);
}

TEST(SimFaultTest, NoCarBackFromTheHouseWithinTheLimitIsAFaultThatTellsWhatEachDoes) {
  sim::RunConfig config = withRules();
  config.limits.progressMs = uint64_t{60} * 1000;
  const sim::RunResult result = sim::runIsolated(config, [] {
    static platform::MutexHandle m = mutexNamed("m");
    platform::waitForMutex(m, INFINITE);
    // Three operations, each followed by its pause (the draw marks a car back
    // from the house), then polls for ever.
    platform::ThreadHandle poller = platform::startThread(
        [](void*) -> uint32_t {
          for (int i = 0; i < 3; ++i) {
            (void)platform::nextRandom();
            platform::sleepMs(3000);
          }
          for (;;) {
            platform::sleepMs(10);
          }
        },
        nullptr, 0, nullptr);
    platform::startThread(
        [](void*) -> uint32_t {
          platform::waitForMutex(m, INFINITE);
          return 0;
        },
        nullptr, 0, nullptr);
    platform::startThread(
        [](void*) -> uint32_t {
          (void)platform::nextRandom();
          platform::sleepMs(3600 * 1000);
          return 0;
        },
        nullptr, 0, nullptr);
    // Owns the mutex, but waits with a time limit: no deadlock.
    platform::waitForThread(poller, 10 * 3600 * 1000);
    return 0;
  });
  ASSERT_TRUE(result.fault.has_value());
  EXPECT_EQ(result.fault->kind, sim::FaultKind::kNoProgress);
  // The last car came back at 6 s.
  EXPECT_EQ(result.fault->timeMs, 66U * 1000);
  EXPECT_EQ(result.fault->amount, 60U * 1000);
  EXPECT_EQ(result.fault->thread, 1);
  EXPECT_EQ(result.fault->activity[0], sim::CarDoing::kNone);
  EXPECT_EQ(result.fault->activity[1], sim::CarDoing::kPolls);
  EXPECT_EQ(result.fault->activity[2], sim::CarDoing::kMutexWait);
  EXPECT_EQ(result.fault->activity[3], sim::CarDoing::kPauses);
  EXPECT_EQ(result.fault->activity[4], sim::CarDoing::kNone);
  EXPECT_EQ(result.fault->owner, 0);
}

// Polls a flag with pauses of 0 ms while the thread that would set it sleeps:
// no time can pass.
int pollWithoutTime() {
  static std::atomic<bool> set{false};
  platform::startThread(
      [](void*) -> uint32_t {
        platform::sleepMs(1000);
        set = true;
        return 0;
      },
      nullptr, 0, nullptr);
  while (!set) {
    platform::sleepMs(0);
  }
  return 0;
}

TEST(SimFaultTest, StepsWithoutTimePassingAreAFault) {
  sim::RunConfig config = withRules();
  config.limits.stepsAtOneInstant = 1000;
  const sim::RunResult result = sim::runIsolated(config, pollWithoutTime);
  ASSERT_TRUE(result.fault.has_value());
  EXPECT_EQ(result.fault->kind, sim::FaultKind::kStepsAtOneInstant);
  EXPECT_EQ(result.fault->thread, 0);
  EXPECT_EQ(result.fault->amount, 1000U);
}

TEST(SimFaultTest, ThePlainestChoiceLetsAWaitingThreadRunInTheEnd) {
  // Thread 1 can run at every step, but the plain choice prefers the running
  // thread: only its fairness lets thread 1 set the flag.
  const sim::RunResult result = sim::runIsolated(plain(withRules()), [] {
    static std::atomic<bool> set{false};
    platform::startThread(
        [](void*) -> uint32_t {
          std::cout << "set\n";
          set = true;
          return 0;
        },
        nullptr, 0, nullptr);
    while (!set) {
      platform::sleepMs(0);
    }
    std::cout << "seen\n";
    return 0;
  });
  EXPECT_FALSE(result.fault.has_value());
  EXPECT_TRUE(result.ended());
  EXPECT_EQ(result.log(), "set\nseen\n");
}

struct Bound {
  const char* name;
  sim::FaultKind kind;
  uint64_t steps;
  uint64_t lines;
};

TEST(SimFaultTest, EveryRunHasABoundOnItsStepsAndItsLines) {
  for (const Bound& bound : {Bound{"steps", sim::FaultKind::kTooManySteps, 5000, 0},
                             Bound{"lines", sim::FaultKind::kTooManyLines, 0, 300}}) {
    sim::RunConfig config = withRules();
    config.limits.steps = bound.steps;
    config.maxLines = bound.lines;
    // A thread that writes a line every millisecond for ever.
    const sim::RunResult result = sim::runIsolated(config, [] {
      for (;;) {
        std::cout << "again\n";
        platform::sleepMs(1);
      }
      return 0;
    });
    ASSERT_TRUE(result.fault.has_value()) << bound.name;
    EXPECT_EQ(result.fault->kind, bound.kind) << bound.name;
    EXPECT_EQ(result.fault->amount, bound.steps + bound.lines) << bound.name;
    EXPECT_LE(result.pieces.size(), 5001U) << bound.name;
  }
}

// The watchdogs of the run's process, with a bound of 200 ms of the machine's
// time (and ten times that on the wall) instead of the program's 2 s.
TEST(SimFaultTest, AThreadThatNeverComesBackToTheSimulatorIsStopped) {
  sim::RunConfig config = withRules();
  config.busyLoopMs = 200;
  // The loop's only call is an atomic load (ThreadSanitizer delivers the
  // timer's signal there; a loop of no call at all it would hold back).
  const sim::RunResult spun = sim::runIsolated(config, [] {
    std::cout << "spins\n";
    static std::atomic<bool> never{false};
    while (!never.load(std::memory_order_relaxed)) {
    }
    return 0;
  });
  ASSERT_TRUE(spun.fault.has_value());
  EXPECT_EQ(spun.fault->kind, sim::FaultKind::kBusyLoop);
  EXPECT_EQ(spun.fault->lastLine, 1U);
  EXPECT_EQ(spun.log(), "spins\n");
  // A read of a pipe that no one writes: a call that is not caught by name
  // and takes no time of the machine. ThreadSanitizer holds the timer's
  // signal back until such a call returns, so there it is not stopped.
  if (testsupport::kThreadSanitizer) {
    return;
  }
  const sim::RunResult blocked = sim::runIsolated(config, [] {
    int ends[2];
    if (pipe(ends) != 0) {
      return 1;
    }
    char byte = 0;
    return static_cast<int>(read(ends[0], &byte, 1));
  });
  ASSERT_TRUE(blocked.fault.has_value());
  EXPECT_EQ(blocked.fault->kind, sim::FaultKind::kSystemCall);
  EXPECT_EQ(blocked.fault->call[0], '\0');
  EXPECT_GE(blocked.fault->amount, 2000U);
}

}  // namespace
