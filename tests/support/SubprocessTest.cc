// The test harness itself: what a test may do with a child that misbehaves.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/Subprocess.h"

namespace {

using testsupport::Child;

// A child that ends without reading (a tool refusing its command line) must
// not take the test with it when the test then writes to it: more than a
// pipe's buffer makes sure the write meets the closed end. Without the care
// in send(), SIGPIPE ends this test's process, and CTest reports it failed.
TEST(SubprocessTest, WritingToAChildThatHasGoneLeavesTheTestRunning) {
  Child child = Child::start({"/bin/true"});
  EXPECT_EQ(child.finish(std::chrono::seconds(30)), 0);
  child.send(std::string(size_t{1} << 20, 'x'));
  child.closeInput();
}

}  // namespace
