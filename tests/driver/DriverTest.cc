// The real `phus` binary, driven through pipes as a script would drive it,
// alone and as two copies at once. Every log it writes is checked against the
// house's state table and the driver's phases. Through a pipe the program's
// output arrives when it flushes: at each prompt (standard input is tied to
// standard output) and at its end.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/driver/DriverTestSupport.h"
#include "tests/support/Subprocess.h"

namespace {

using namespace drivertest;
using testsupport::countOf;

TEST(DriverTest, InputAtItsEndFromTheStart) {
  struct Case {
    const char* what;
    std::string stdinPath;  // empty: a pipe that is closed at once
  };
  const Case cases[] = {{"an empty file", testsupport::kNullDevice}, {"a closed pipe", ""}};
  for (const Case& c : cases) {
    Child child = startPhus(Console::kPipes, c.stdinPath);
    child.closeInput();
    ASSERT_EQ(child.finish(kEnd), 0) << c.what << "\n" << child.output();
    const std::string& log = child.output();
    EXPECT_EQ(log.substr(0, kOpening.size()), kOpening) << c.what;
    EXPECT_TRUE(endsWith(log, kClosing)) << c.what << "\n" << log;
    EXPECT_EQ(countOf(log, "Signal stop" + kPrompt), 1U) << c.what;
    expectValidLog(log);
  }
}

TEST(DriverTest, PipeGetsTheSingleByteLetter) {
  bool seen = false;
  for (int attempt = 0; attempt < kAttempts && !seen; ++attempt) {
    Child child = startPhus();
    ASSERT_TRUE(child.waitForOutput(kOpening, 20s)) << child.output();
    child.send("s\n");
    // The run itself is what is waited for: its output arrives at the end.
    std::this_thread::sleep_for(8s);
    child.send("x q\n");
    ASSERT_EQ(child.finish(kEnd), 0) << child.output();

    const std::string& log = child.output();
    seen = log.find("k\xF8rsel venter\n") != std::string::npos;
    for (const char c : log) {
      const auto byte = static_cast<unsigned char>(c);
      ASSERT_TRUE(byte == 0xF8 || (byte < 0x80 && (byte >= 0x20 || byte == '\n')))
          << "unexpected byte " << static_cast<int>(byte) << "\n"
          << log;
    }
    EXPECT_TRUE(endsWith(log, kClosing)) << log;
    expectValidLog(log);
  }
  EXPECT_TRUE(seen) << "no waiting line in " << kAttempts << " runs";
}

TEST(DriverTest, SecondCopyWritesTheRemarkAndSharesTheMutex) {
  Child first = startPhus();
  ASSERT_TRUE(first.waitForOutput(kOpening, 20s)) << first.output();
  Child second = startPhus();
  const std::string secondOpening =
      "test\nCreateMutex '_QelMutexMonitor_PHUS_1'\n" + kRemark + "Start" + kPrompt;
  ASSERT_TRUE(second.waitForOutput(secondOpening, 20s)) << second.output();
  EXPECT_EQ(second.output().substr(0, secondOpening.size()), secondOpening);

  for (Child* child : {&first, &second}) {
    child->send("s\n");
  }
  for (Child* child : {&first, &second}) {
    ASSERT_TRUE(child->waitForOutput("Signal stop" + kPrompt, 20s)) << child->output();
  }
  // Both run their cars on the one mutex until each copy's three cars have
  // been through it (a drive-in pauses only after it has driven in); their
  // lines arrive at the end.
  for (Child* child : {&first, &second}) {
    ASSERT_TRUE(waitForCars(*child, "all three cars of each copy pausing",
                            [](const CarThreads& cars) { return cars.pauses == 3; }));
  }
  for (Child* child : {&first, &second}) {
    child->send("x q\n");
  }
  for (Child* child : {&first, &second}) {
    ASSERT_EQ(child->finish(kEnd), 0) << child->output();
    EXPECT_NE(child->output().find(" biler\n"), std::string::npos) << child->output();
    EXPECT_TRUE(endsWith(child->output(), kClosing)) << child->output();
    expectValidLog(child->output());
  }
  EXPECT_EQ(countOf(first.output(), "Remark"), 0U);

  Child third = startPhus(Console::kPipes, testsupport::kNullDevice);
  ASSERT_EQ(third.finish(kEnd), 0);
  EXPECT_EQ(countOf(third.output(), "Remark"), 0U) << "both copies have closed the name";
}

TEST(DriverTest, KilledOwnerDoesNotStopTheOtherCopy) {
  Child phusCopy = startPhus();
  ASSERT_TRUE(phusCopy.waitForOutput(kOpening, 20s));
  Child holder = Child::start({testsupport::executableDirectory() + "/house_holder"});
  ASSERT_TRUE(holder.waitForOutput(kRemark, 20s)) << "it shares the program's mutex\n"
                                                  << holder.output();
  holder.send("lock\n");
  ASSERT_TRUE(holder.waitForOutput("locked\n", 20s));

  // Another process owns the mutex from before the cars start, so no car
  // can complete an operation until it is gone: all three queue for it.
  phusCopy.send("s\n");
  ASSERT_TRUE(phusCopy.waitForOutput("Signal stop" + kPrompt, 20s)) << phusCopy.output();
  ASSERT_TRUE(waitForCars(phusCopy, "all three cars waiting for the held mutex",
                          [](const CarThreads& cars) { return cars.lockWaits == 3; }));
  holder.terminate();
  holder.finish(20s);

  // The stop does not cut a wait for the mutex short: the program's joins
  // wait for the queued cars, which drive once the owner is gone. Were the
  // mutex still held, the cars would never leave the house's lock and the
  // program would hang in its joins: the finish would time out.
  phusCopy.send("x q\n");
  ASSERT_EQ(phusCopy.finish(kEnd), 0) << "still frozen after the owner died\n" << phusCopy.output();
  EXPECT_NE(phusCopy.output().find("Bil koert ind nu"), std::string::npos) << phusCopy.output();
  EXPECT_TRUE(endsWith(phusCopy.output(), kClosing)) << phusCopy.output();
  expectValidLog(phusCopy.output());
}

TEST(DriverTest, NoRemarkAfterAnyEnd) {
  struct Case {
    const char* what;
    const char* answerBeforeKill;  // nullptr: end normally
  };
  const Case cases[] = {
      {"killed at the first prompt", ""},
      {"killed while the cars run", "s\n"},
      {"a normal end", nullptr},
  };
  for (const Case& c : cases) {
    Child child = startPhus();
    ASSERT_TRUE(child.waitForOutput(kOpening, 20s)) << c.what;
    if (c.answerBeforeKill == nullptr) {
      child.send("a b c\n");
      ASSERT_EQ(child.finish(kEnd), 0) << c.what;
    } else {
      child.send(c.answerBeforeKill);
      if (*c.answerBeforeKill != '\0') {
        ASSERT_TRUE(child.waitForOutput("Signal stop" + kPrompt, 20s)) << c.what;
        // Killed with its cars under way: each has been through the mutex.
        ASSERT_TRUE(waitForCars(child, "all three cars pausing", [](const CarThreads& cars) {
          return cars.pauses == 3;
        })) << c.what;
      }
      child.terminate();
      child.finish(kEnd);
    }
    Child next = startPhus(Console::kPipes, testsupport::kNullDevice);
    ASSERT_EQ(next.finish(kEnd), 0) << c.what;
    EXPECT_EQ(next.output().substr(0, kOpening.size()), kOpening) << c.what;
    EXPECT_EQ(countOf(next.output(), "Remark"), 0U) << c.what;
  }
}

}  // namespace
