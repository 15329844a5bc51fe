// How the stack request of startThread() is met on Windows: it is the new
// stack's initial commitment, and the reservation stays the executable's.
#include <cstdint>

#include <gtest/gtest.h>

#include "platform/Thread.h"
#include "platform/win32/WinApi.h"

namespace {

// The calling thread's reserved stack: every region of address space that
// belongs to the allocation its stack lives in.
size_t reservedStack() {
  MEMORY_BASIC_INFORMATION region{};
  VirtualQuery(&region, &region, sizeof region);
  const void* const allocation = region.AllocationBase;
  const char* at = static_cast<const char*>(allocation);
  size_t reserved = 0;
  while (VirtualQuery(at, &region, sizeof region) != 0 && region.AllocationBase == allocation) {
    reserved += region.RegionSize;
    at += region.RegionSize;
  }
  return reserved;
}

uint32_t reservedStackOfThread(void*) { return static_cast<uint32_t>(reservedStack()); }

TEST(ThreadStackTest, TheRequestLeavesTheReservationAtTheDefault) {
  const size_t executableDefault = reservedStack();  // the main thread's
  ASSERT_GE(executableDefault, size_t{64 * 1024});
  for (const size_t request : {size_t{2000}, size_t{0}, size_t{64 * 1024}}) {
    const platform::ThreadHandle handle =
        platform::startThread(reservedStackOfThread, nullptr, request, nullptr);
    ASSERT_NE(handle, nullptr) << request;
    ASSERT_EQ(platform::waitForThread(handle, platform::INFINITE),
              platform::WaitResult::kSignalled);
    uint32_t reserved = 0;
    ASSERT_TRUE(platform::threadExitCode(handle, &reserved));
    EXPECT_EQ(reserved, executableDefault) << "request " << request;
    platform::closeThread(handle);
  }
}

}  // namespace
