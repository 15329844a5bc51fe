// How the stack request of startThread() is met on POSIX.
#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include <gtest/gtest.h>

#include "platform/Thread.h"

namespace {

// The thread measures its own stack and returns the size as its exit code, which is how the test
// gets it.
uint32_t stackSize(void*) {
  pthread_attr_t attributes;
  pthread_getattr_np(pthread_self(), &attributes);
  size_t size = 0;
  pthread_attr_getstacksize(&attributes, &size);
  pthread_attr_destroy(&attributes);
  return static_cast<uint32_t>(size);
}

TEST(ThreadTest, StackRequestIsAFloor) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  size_t defaultSize = 0;
  pthread_attr_getstacksize(&attributes, &defaultSize);
  pthread_attr_destroy(&attributes);

  // Small requests are raised to the default and larger ones met in full: with an 8 MiB default,
  // 2000 and 0 must give at least 8 MiB, and the doubled request 16.
  const struct {
    size_t request;
    size_t atLeast;
  } cases[] = {{2000, defaultSize}, {0, defaultSize}, {2 * defaultSize, 2 * defaultSize}};
  for (const auto& c : cases) {
    const platform::ThreadHandle handle =
        platform::startThread(stackSize, nullptr, c.request, nullptr);
    ASSERT_NE(handle, nullptr) << c.request;
    // The size is the exit code, so the thread must have ended first.
    platform::waitForThread(handle, platform::INFINITE);
    uint32_t size = 0;
    platform::threadExitCode(handle, &size);
    EXPECT_GE(size, c.atLeast) << "request " << c.request;
    platform::closeThread(handle);
  }
}

}  // namespace
