// Two drive-ins that meet at the mutex for the last place. Seeing both of
// them blocked on the mutex needs Linux's view of a thread's system call.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "parking/PHus.h"
#include "tests/parking/HouseFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Subprocess.h"

namespace {

using housetest::Car;
using housetest::HouseTest;
using housetest::kFuldVenter;
using housetest::kSlutInd;
using testsupport::countOf;

TEST_F(HouseTest, TwoDriveInsRaceForTheLastPlace) {
  PHus house(1);
  house.bilKoererInd();
  // Each car's kernel thread id, to see it block on the mutex.
  std::atomic<pid_t> tidB{0};
  std::atomic<pid_t> tidC{0};
  Car b(house, true, [&] { tidB = static_cast<pid_t>(syscall(SYS_gettid)); });
  Car c(house, true, [&] { tidC = static_cast<pid_t>(syscall(SYS_gettid)); });
  ASSERT_TRUE(capture_.waitFor(kFuldVenter, 2));

  // Free the place while holding the mutex, so that both waiters see the
  // house no longer full and queue for the mutex before either can take it.
  {
    const housetest::HeldMutex held(house);
    house.bilKoererUd();
    ASSERT_TRUE(testsupport::waitUntilBlockedOnFutex(tidB));
    ASSERT_TRUE(testsupport::waitUntilBlockedOnFutex(tidC));
  }

  // One gets the place; the other finds the house full again, says so once
  // more and goes back to waiting until the stop.
  ASSERT_TRUE(capture_.waitFor(kFuldVenter, 3));
  ASSERT_TRUE(capture_.waitFor(kSlutInd, 2));
  house.stop();
  ASSERT_TRUE(b.finished());
  ASSERT_TRUE(c.finished());

  const std::string text = log();
  EXPECT_EQ(countOf(text, kFuldVenter), 3U) << text;
  EXPECT_EQ(countOf(text, kSlutInd), 2U) << text;
  EXPECT_EQ(countOf(text, "Critical section"), 3U) << "a waiter does not repeat it\n" << text;
  EXPECT_EQ(countOf(text, "Bil koert ind nu - der er nu 1 biler\nP-hus fuld\n"), 2U) << text;

  house.bilKoererUd();
  EXPECT_NE(log().find("Bil koert ud nu - der er nu 0 biler\nP-hus tomt\n", text.size()),
            std::string::npos)
      << "the loser left the count alone\n"
      << log();
}

}  // namespace
