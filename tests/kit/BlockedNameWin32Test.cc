// Windows only: what the system says when something that is not a mutex
// holds the name.
#include <string>

#include <gtest/gtest.h>

#include "platform/NamedMutex.h"
#include "tests/kit/BlockedName.h"

// The kernel keeps events and mutexes in one namespace and answers a mutex's
// name held by an event with a bare "invalid handle"; the failure must say
// what is really wrong, and name the name.
TEST(NamedMutexWin32Test, ANameHeldByAnEventIsSaidSo) {
  const std::string name = "_QelMutexMonitor_KitTestEvent_0";
  const testsupport::BlockedName blocked(name);
  ASSERT_TRUE(blocked.ok());
  const platform::OpenedMutex opened = platform::openOrCreateMutex(name);
  EXPECT_EQ(opened.handle, nullptr);
  EXPECT_NE(
      opened.failure.find("another kind of object, not a mutex, holds the name '" + name + "'"),
      std::string::npos)
      << opened.failure;
}
