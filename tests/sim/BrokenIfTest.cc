// The house that re-tests with `if` where it must loop with `while`, in the
// situation that shows the fault: two drive-ins wait for one place. This
// executable links that house instead of the real one.
#include <string>

#include <gtest/gtest.h>

#include "checker/LogChecker.h"
#include "parking/PHus.h"
#include "platform/Clock.h"
#include "platform/Thread.h"
#include "sim/run/Runs.h"
#include "tests/sim/TimedCars.h"

namespace {

using simtest::driveInAt100;
using simtest::driveOutAt505;

int raceForTheLastPlace() {
  PHus house(2);
  house.bilKoererInd();
  house.bilKoererInd();
  platform::ThreadHandle threads[] = {platform::startThread(&driveInAt100, &house, 0, nullptr),
                                      platform::startThread(&driveInAt100, &house, 0, nullptr),
                                      platform::startThread(&driveOutAt505, &house, 0, nullptr)};
  platform::sleepMs(2000);
  house.stop();
  for (auto* thread : threads) {
    platform::waitForThread(thread, platform::INFINITE);
    platform::closeThread(thread);
  }
  return 0;
}

TEST(BrokenIfHouseTest, CheckerCatchesItWithinTenSeeds) {
  logcheck::CheckOptions options;
  options.wholeRun = false;
  options.pladser = 2;
  int caught = 0;
  bool overfull = false;
  for (uint64_t seed = 1; seed <= 10; ++seed) {
    sim::RunConfig config;
    config.seed = seed;
    config.timeLimitMs = 60000;
    const sim::RunResult result = sim::runIsolated(config, raceForTheLastPlace);
    ASSERT_TRUE(result.ended()) << result.endDescription();
    const logcheck::CheckReport report = logcheck::checkPieces(result.pieces, options);
    // Both waiters took the one place: the count went past the places.
    const bool pastTheBound = result.log().find("der er nu 3 biler") != std::string::npos;
    overfull |= pastTheBound;
    if (pastTheBound) {
      EXPECT_FALSE(report.ok()) << "seed " << seed
                                << ": the checker let a count of 3 in 2 places pass";
    }
    caught += report.ok() ? 0 : 1;
  }
  EXPECT_GT(caught, 0);
  EXPECT_TRUE(overfull);
}

}  // namespace
