/*
 * Exercises thread handles through waiting, exit codes, closing and ids. The started threads block
 * on a promise that the test fulfils, so the test decides when they may end and can look at a
 * handle before and after. The gate lives in the test's own frame and is passed by pointer, so it
 * has to outlast the thread's use of it.
 */
#include <atomic>
#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "platform/Thread.h"

namespace {

using platform::WaitResult;
using namespace std::chrono_literals;

// A thread body that waits for the test to let it go and then returns 42.
struct Gate {
  std::promise<void> open;
  // Must stay declared after the promise, since members initialise in declaration order and this
  // one takes its future.
  std::shared_future<void> opened = open.get_future().share();
  std::atomic<bool> done{false};
};

uint32_t waitAtGate(void* raw) {
  auto* gate = static_cast<Gate*>(raw);
  gate->opened.wait();
  gate->done = true;
  return 42;
}

TEST(ThreadTest, WaitTimesOutWhileRunningAndGivesTheExitCodeAfter) {
  Gate gate;
  uint32_t id = 0;
  const platform::ThreadHandle handle = platform::startThread(waitAtGate, &gate, 2000, &id);
  ASSERT_NE(handle, nullptr);
  EXPECT_NE(id, 0U);
  uint32_t code = 0;
  // The gate is still shut, so there is no exit code yet.
  EXPECT_FALSE(platform::threadExitCode(handle, &code));
  EXPECT_EQ(platform::waitForThread(handle, 0), WaitResult::kTimedOut);
  EXPECT_EQ(platform::waitForThread(handle, 50), WaitResult::kTimedOut);

  gate.open.set_value();
  EXPECT_EQ(platform::waitForThread(handle, platform::INFINITE), WaitResult::kSignalled);
  EXPECT_EQ(platform::waitForThread(handle, 0), WaitResult::kSignalled) << "stays signalled";
  ASSERT_TRUE(platform::threadExitCode(handle, &code));
  EXPECT_EQ(code, 42U);
  platform::closeThread(handle);
}

TEST(ThreadTest, ClosingARunningThreadLetsItRunOn) {
  Gate gate;
  const platform::ThreadHandle handle = platform::startThread(waitAtGate, &gate, 2000, nullptr);
  ASSERT_NE(handle, nullptr);
  platform::closeThread(handle);
  gate.open.set_value();
  // A closed handle can't be waited on, so the flag is polled instead, with at least 20 seconds of
  // sleeps before giving up.
  for (int i = 0; i < 20000 && !gate.done; ++i) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(gate.done);
}

TEST(ThreadTest, IdsDifferBetweenThreads) {
  Gate gate;
  // Opened before either start, so neither thread blocks; the shared future lets both wait on it.
  gate.open.set_value();
  uint32_t first = 0;
  uint32_t second = 0;
  const platform::ThreadHandle a = platform::startThread(waitAtGate, &gate, 2000, &first);
  const platform::ThreadHandle b = platform::startThread(waitAtGate, &gate, 2000, &second);
  EXPECT_NE(first, second);
  platform::waitForThread(a, platform::INFINITE);
  platform::waitForThread(b, platform::INFINITE);
  platform::closeThread(a);
  platform::closeThread(b);
}

TEST(ThreadTest, NullHandleFails) {
  EXPECT_EQ(platform::waitForThread(nullptr, 0), WaitResult::kFailed);
  uint32_t code = 0;
  EXPECT_FALSE(platform::threadExitCode(nullptr, &code));
  platform::closeThread(nullptr);
}

}  // namespace
