// The house driven directly from test threads, with small houses so that the
// bounds are reached at once. Its log is captured from standard output.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "kit/ThreadAnnotations.h"
#include "parking/PHus.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Subprocess.h"

namespace {

using testsupport::countOf;
using namespace std::chrono_literals;

const std::string kFuldVenter = "P-hus fuld indk" + testsupport::oe() + "rsel venter\n";
const std::string kTomtVenter = "P-hus tomt udk" + testsupport::oe() + "rsel venter\n";
const std::string kSlutInd = "Slut paa bil koerer ind\n";
const std::string kSlutUd = "Slut paa bil koerer ud\n";

// A car driven from a thread of its own; finished() waits for the call to
// return, bounded so that a car stuck in the house fails the test instead of
// hanging it. A car still waiting when the test ends (it failed) is released
// by stopping the house.
class Car {
 public:
  Car(PHus& house, bool in)
      : house_(house), done_(std::async(std::launch::async, [this, in] {
          tid_ = static_cast<pid_t>(syscall(SYS_gettid));
          in ? house_.bilKoererInd() : house_.bilKoererUd();
        })) {}
  ~Car() {
    if (done_.wait_for(0s) != std::future_status::ready) {
      house_.stop();
    }
    done_.wait();
  }
  Car(const Car&) = delete;
  Car& operator=(const Car&) = delete;

  bool finished() { return done_.wait_for(20s) == std::future_status::ready; }
  pid_t tid() const {
    while (tid_ == 0) {
      std::this_thread::yield();
    }
    return tid_;
  }

 private:
  PHus& house_;
  std::atomic<pid_t> tid_{0};
  std::future<void> done_;
};

// Holds the house's mutex for a test's own steps until the end of its scope.
// A failed assertion returns from the test at once; with the mutex still held
// the cars blocked on it would never return and the test would hang until
// CTest's timeout instead of failing. Declare it after the cars it blocks, so
// that it lets go before their destructors wait for them.
class SCOPED_CAPABILITY HeldMutex {
 public:
  explicit HeldMutex(QelMutexMonitor& monitor) ACQUIRE(monitor) : monitor_(monitor) {
    monitor_.lock(platform::INFINITE);
  }
  ~HeldMutex() RELEASE() { monitor_.unlock(); }
  HeldMutex(const HeldMutex&) = delete;
  HeldMutex& operator=(const HeldMutex&) = delete;

 private:
  QelMutexMonitor& monitor_;
};

class HouseTest : public ::testing::Test {
 protected:
  std::string log() const { return capture_.text(); }

  testsupport::LogCapture capture_;
};

TEST_F(HouseTest, FillsAndEmptiesStepByStep) {
  std::string name;
  {
    PHus house(2);
    name = house.getName();
    house.bilKoererInd();
    house.bilKoererInd();
    house.bilKoererUd();
    house.bilKoererUd();
  }
  EXPECT_EQ(log(), "CreateMutex '" + name +
                       "'\n"
                       "Start paa bil koerer ind\n"
                       "Start paa bil koerer ind - Critical section biler= 0 pladser 2\n"
                       "Bil koert ind nu - der er nu 1 biler\n"
                       "Slut paa bil koerer ind\n"
                       "Start paa bil koerer ind\n"
                       "Start paa bil koerer ind - Critical section biler= 1 pladser 2\n"
                       "Bil koert ind nu - der er nu 2 biler\n"
                       "P-hus fuld\n"
                       "Slut paa bil koerer ind\n"
                       "Start paa bil koerer ud\n"
                       "Bil koert ud nu - der er nu 1 biler\n"
                       "Slut paa bil koerer ud\n"
                       "Start paa bil koerer ud\n"
                       "Bil koert ud nu - der er nu 0 biler\n"
                       "P-hus tomt\n"
                       "Slut paa bil koerer ud\n"
                       "Mutex '" +
                       name + "' Closed\n");
}

TEST_F(HouseTest, FirstDriveOutWaitsForTheFirstDriveIn) {
  PHus house(10);
  Car out(house, false);
  ASSERT_TRUE(capture_.waitFor(kTomtVenter));
  EXPECT_EQ(countOf(log(), kSlutUd), 0U);

  house.bilKoererInd();
  ASSERT_TRUE(out.finished());
  const std::string text = log();
  EXPECT_EQ(countOf(text, kTomtVenter), 1U) << text;
  const size_t in = text.find("Bil koert ind nu - der er nu 1 biler\n");
  const size_t outLine = text.find("Bil koert ud nu - der er nu 0 biler\nP-hus tomt\n");
  ASSERT_NE(in, std::string::npos) << text;
  ASSERT_NE(outLine, std::string::npos) << text;
  EXPECT_LT(in, outLine) << text;
  EXPECT_EQ(countOf(text, kSlutUd), 1U) << text;
}

TEST_F(HouseTest, TwoDriveInsRaceForTheLastPlace) {
  PHus house(1);
  house.bilKoererInd();
  Car b(house, true);
  Car c(house, true);
  ASSERT_TRUE(capture_.waitFor(kFuldVenter, 2));

  // Free the place while holding the mutex, so that both waiters see the
  // house no longer full and queue for the mutex before either can take it.
  {
    const HeldMutex held(house);
    house.bilKoererUd();
    ASSERT_TRUE(testsupport::waitUntilBlockedOnFutex(b.tid()));
    ASSERT_TRUE(testsupport::waitUntilBlockedOnFutex(c.tid()));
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

// A caller still waiting when the house is stopped returns after its current
// pause, without its closing line and without changing the count.
TEST_F(HouseTest, StopCutsAWaitShort) {
  struct Case {
    const char* what;
    bool in;
    int carsBefore;
    const std::string& waitingLine;
    const std::string& closingLine;
    // What the next opposite operation must write if the count is unchanged.
    const char* countAfter;
  };
  const Case cases[] = {
      {"drive-in into a full house", true, 1, kFuldVenter, kSlutInd,
       "Bil koert ud nu - der er nu 0 biler\n"},
      {"drive-out from an empty house", false, 0, kTomtVenter, kSlutUd,
       "Bil koert ind nu - der er nu 1 biler\n"},
  };
  for (const Case& c : cases) {
    const size_t start = log().size();
    PHus house(1);
    for (int i = 0; i < c.carsBefore; ++i) {
      house.bilKoererInd();
    }
    const size_t closingBefore = countOf(log(), c.closingLine);
    const size_t waitingBefore = countOf(log(), c.waitingLine);
    {
      Car waiting(house, c.in);
      ASSERT_TRUE(capture_.waitFor(c.waitingLine, waitingBefore + 1)) << c.what;
      house.stop();
      ASSERT_TRUE(waiting.finished()) << c.what;
    }
    EXPECT_EQ(countOf(log(), c.closingLine), closingBefore) << c.what;

    // A caller that need not wait still completes after the stop.
    c.in ? house.bilKoererUd() : house.bilKoererInd();
    const std::string after = log().substr(start);
    EXPECT_NE(after.find(c.countAfter), std::string::npos) << c.what << "\n" << after;
    EXPECT_EQ(countOf(after, c.in ? kSlutUd : kSlutInd), 1U) << c.what;
  }
}

TEST_F(HouseTest, AfterStopACallerThatMustWaitGivesUpAtOnce) {
  PHus house(1);
  house.stop();
  house.bilKoererUd();   // empty: waits, gives up after one pause
  house.bilKoererInd();  // need not wait: completes
  house.bilKoererInd();  // full: waits, gives up after one pause
  const std::string text = log();
  EXPECT_EQ(countOf(text, kTomtVenter), 1U) << text;
  EXPECT_EQ(countOf(text, kFuldVenter), 1U) << text;
  EXPECT_EQ(countOf(text, kSlutUd), 0U) << text;
  EXPECT_EQ(countOf(text, kSlutInd), 1U) << text;
  EXPECT_EQ(countOf(text, "Start paa bil koerer ind - Critical section biler= 1 pladser 1\n"), 1U)
      << text;
}

}  // namespace
