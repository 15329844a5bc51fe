// A copy of phus left at its prompt makes each suite that needs the house's
// mutex to itself fail before its first test, with a message that names the
// copy.
#include <chrono>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/HouseMutexGuard.h"
#include "tests/support/Subprocess.h"

namespace {

using testsupport::Child;
using namespace std::chrono_literals;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The first test that `suite` lists, as a --gtest_filter pattern.
std::string firstTestOf(const std::string& suite) {
  Child list = Child::start({suite, "--gtest_list_tests"});
  list.closeInput();
  if (list.finish(60s) != 0) {
    return "";
  }
  std::istringstream lines(list.output());
  std::string line;
  std::string group;
  while (std::getline(lines, line)) {
    if (line.starts_with("  ") && !group.empty()) {
      return group + line.substr(2, line.find(' ', 2) - 2);
    }
    if (!line.starts_with(" ") && line.ends_with(".")) {
      group = line;
    }
  }
  return "";
}

TEST(HouseMutexGuardTest, EverySuiteFailsAtOnceWhileAPhusWaitsAtItsPrompt) {
  ASSERT_EQ(testsupport::houseMutexTrouble(), "") << "nobody may hold the name before the test";

  Child phus = Child::start({PHUS_BINARY_PATH});
  ASSERT_TRUE(phus.waitForOutput(" - tast et tegn og retur\n", 20s)) << phus.output();
  const std::string holder = "pid " + std::to_string(phus.pid()) + ": " PHUS_BINARY_PATH "\n";

  for (const char* suite :
       {PHUS_DRIVER_TESTS, PHUS_BATTERY_TESTS, PHUS_CHECKER_RUN_TESTS, PHUS_PARKING_TESTS}) {
    const std::string test = firstTestOf(suite);
    ASSERT_NE(test, "") << suite << " lists no test";
    Child run = Child::start({suite, "--gtest_filter=" + test});
    run.closeInput();
    EXPECT_EQ(run.finish(60s), 1) << suite << "\n" << run.output();
    const std::string& out = run.output();
    EXPECT_TRUE(contains(out,
                         "Another process of this user has the house's mutex "
                         "'_QelMutexMonitor_PHUS_1' open"))
        << suite << "\n"
        << out;
    EXPECT_TRUE(contains(out, "bytes  m-_QelMutexMonitor_PHUS_1\n")) << suite << ": the listing";
    EXPECT_TRUE(contains(out, holder)) << suite << ": the holder";
    EXPECT_FALSE(contains(out, "[ RUN      ]")) << suite << ": a test ran";
    // ctest would count a test whose output says so as skipped, not failed.
    EXPECT_FALSE(contains(out, "[  SKIPPED ]")) << suite;
  }

  phus.closeInput();
  EXPECT_EQ(phus.finish(60s), 0) << phus.output();
  EXPECT_EQ(testsupport::houseMutexTrouble(), "") << "the name outlived the copy";
}

}  // namespace
