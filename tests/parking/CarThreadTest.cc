/*
 * Checks through the captured log how the drive-in and drive-out threads obey stop(), both before
 * start() and during a pause.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "parking/IndkoerselThread.h"
#include "parking/PHus.h"
#include "parking/UdkoerselThread.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Subprocess.h"

namespace {

using testsupport::countOf;

TEST(CarThreadTest, StoppedBeforeItStartsItLeavesTheHouseAlone) {
  testsupport::LogCapture capture;
  std::string name;
  {
    // The inner scope destroys the house before the log is compared, so its closing line is
    // included.
    PHus house(10);
    name = house.getName();
    IndkoerselThread in(&house);
    UdkoerselThread out(&house);
    in.stop();
    out.stop();
    in.start();
    out.start();
    in.join(platform::INFINITE);
    out.join(platform::INFINITE);
  }
  EXPECT_EQ(capture.text(), "CreateMutex '" + name + "'\nMutex '" + name + "' Closed\n");
}

TEST(CarThreadTest, EndsAfterTheOperationAndPauseUnderWay) {
  testsupport::LogCapture capture;
  PHus house(10);
  // One car inside lets the drive-out go from 1 to 0 without waiting.
  house.bilKoererInd();
  UdkoerselThread out(&house);
  out.start();
  ASSERT_TRUE(capture.waitFor("Slut paa bil koerer ud\n"));
  out.stop();  // while it pauses for 2 to 4 seconds
  out.join(platform::INFINITE);
  const std::string text = capture.text();
  // A second start line would mean another round after stop().
  EXPECT_EQ(countOf(text, "Start paa bil koerer ud\n"), 1U) << text;
  EXPECT_NE(text.find("Bil koert ud nu - der er nu 0 biler\nP-hus tomt\n"), std::string::npos)
      << text;
}

}  // namespace
