// Many copies of the program at once on the one house mutex.
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checker/LogChecker.h"
#include "tests/battery/Battery.h"
#include "tests/support/Subprocess.h"

namespace battery {
namespace {

using testsupport::Child;
using testsupport::countOf;

TEST(ManyCopiesTest, CopiesShareTheMutexAndTheLastTakesTheNameAway) {
  ASSERT_TRUE(waitUntilHouseMutexUnused(60s)) << "another process has the house's mutex open";
  const int n = scale().copies;
  ASSERT_GE(n, 2);
  std::vector<std::optional<Child>> copies(static_cast<size_t>(n));
  // The first holds the name before any other starts, so only it creates it.
  copies[0].emplace(startPhus());
  ASSERT_TRUE(copies[0]->waitForOutput(kStartPrompt, kLineBound)) << copies[0]->output();
  for (size_t i = 1; i < copies.size(); ++i) {
    copies[i].emplace(startPhus());
  }
  for (std::optional<Child>& copy : copies) {
    ASSERT_TRUE(copy->waitForOutput(kStartPrompt, kLineBound)) << copy->output();
    copy->send("x\n");
  }

  // Let them run, reading their logs as they come.
  const auto end = std::chrono::steady_clock::now() + scale().copyRun;
  while (std::chrono::steady_clock::now() < end) {
    const auto round = std::chrono::steady_clock::now();
    for (std::optional<Child>& copy : copies) {
      copy->waitForOutput(kNotInAnyLog, 100ms);
    }
    if (std::chrono::steady_clock::now() - round < 10ms) {
      break;  // every copy has ended already; the checks below say why
    }
  }

  for (std::optional<Child>& copy : copies) {
    copy->send("x\n");
  }
  for (std::optional<Child>& copy : copies) {
    ASSERT_TRUE(copy->waitForOutput(kEndPrompt, kEndBound)) << copy->output();
    copy->send("x\n");
  }
  logcheck::CheckStats all;
  for (size_t i = 0; i < copies.size(); ++i) {
    Child& copy = *copies[i];
    EXPECT_EQ(copy.finish(kEndBound), 0) << "copy " << i << ":\n" << copy.output();
    logcheck::CheckOptions options;
    const logcheck::CheckReport report = logcheck::checkLog(copy.output(), options);
    EXPECT_TRUE(report.ok()) << "copy " << i << ":\n" << report.describe();
    EXPECT_EQ(countOf(copy.output(), kRemark), i == 0 ? 0U : 1U) << "copy " << i;
    // Sharing the mutex with seven others must not starve a copy.
    EXPECT_GT(report.stats.driveIns, 0U) << "copy " << i;
    EXPECT_GT(report.stats.driveOuts, 0U) << "copy " << i;
    all.driveIns += report.stats.driveIns;
    all.driveOuts += report.stats.driveOuts;
    all.fullWaitLines += report.stats.fullWaitLines;
    all.emptyWaitLines += report.stats.emptyWaitLines;
  }
  std::cout << "[ battery  ] " << n << " copies for " << scale().copyRun.count()
            << " s: " << all.driveIns << " drive-ins, " << all.driveOuts << " drive-outs, "
            << all.emptyWaitLines << " empty-house waits, " << all.fullWaitLines
            << " full-house waits\n";

  // The last copy to close took the name away with it.
  struct stat info {};
  EXPECT_NE(lstat(mutexFile().c_str(), &info), 0) << mutexFile() << " is still there";
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(freshRunProblem(), "");
}

}  // namespace
}  // namespace battery
