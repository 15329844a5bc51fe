// The house driven directly from test threads, with small houses so that the
// bounds are reached at once. Its log is captured from standard output.
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "parking/PHus.h"
#include "tests/parking/HouseFixture.h"
#include "tests/support/Subprocess.h"

namespace {

using housetest::Car;
using housetest::HouseTest;
using housetest::kFuldVenter;
using housetest::kSlutInd;
using housetest::kSlutUd;
using housetest::kTomtVenter;
using testsupport::countOf;
using namespace std::chrono_literals;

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
