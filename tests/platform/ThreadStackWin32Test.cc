// How the stack request of startThread() is met on Windows: it is the new
// stack's initial commitment, and the reservation stays the executable's.
#include <cstdint>

#include <gtest/gtest.h>

#include "platform/Thread.h"
#include "platform/win32/WinApi.h"

namespace {

// The calling thread's reserved stack: from the region's allocation base to
// the top the thread's information block records.
size_t reservedStack() {
  MEMORY_BASIC_INFORMATION region{};
  VirtualQuery(&region, &region, sizeof region);
  const auto* tib = reinterpret_cast<const NT_TIB*>(NtCurrentTeb());
  return static_cast<size_t>(static_cast<const char*>(tib->StackBase) -
                             static_cast<const char*>(region.AllocationBase));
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
