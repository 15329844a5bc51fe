// The real `phus` binary, driven as a person or a script would drive it.
// Every log it writes is checked against the house's state table and the
// driver's phases.
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "checker/LogChecker.h"
#include "tests/support/Subprocess.h"
#include "tests/support/Text.h"

namespace {

using testsupport::Child;
using testsupport::Console;
using testsupport::countOf;
using testsupport::fromTerminal;
using testsupport::onTerminal;
using namespace std::chrono_literals;

const std::string kPrompt = "\n - tast et tegn og retur\n";
const std::string kOpening = "test\nCreateMutex '_QelMutexMonitor_PHUS_1'\nStart" + kPrompt;
const std::string kRemark = "Remark: Mutex fantes i forvejen '_QelMutexMonitor_PHUS_1'\n";
const std::string kClosing = "Mutex '_QelMutexMonitor_PHUS_1' Closed\nAfsluttet" + kPrompt;
// Long enough for the slowest end (the joins wait out pauses of up to eight
// seconds) under a sanitizer on a loaded machine.
constexpr auto kEnd = 60s;

Child startPhus(Console console = Console::kPipes, const std::string& stdinPath = "") {
  return Child::start({PHUS_BINARY_PATH}, console, stdinPath);
}

void expectValidLog(const std::string& log,
                    logcheck::OeEncoding oe = logcheck::OeEncoding::kSingleByte) {
  logcheck::CheckOptions options;
  options.oe = oe;
  const logcheck::CheckReport report = logcheck::checkLog(log, options);
  EXPECT_TRUE(report.ok()) << report.describe() << "\n--- log ---\n" << log;
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(DriverTest, InputAtItsEndFromTheStart) {
  struct Case {
    const char* what;
    std::string stdinPath;  // empty: a pipe that is closed at once
  };
  const Case cases[] = {{"an empty file", "/dev/null"}, {"a closed pipe", ""}};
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

// Whether a waiting line (the only text with the o-slash) turns up depends
// on how the threads happen to meet the empty house, so each of these runs the
// program a few times for a while and wants the line in at least one run. A
// pipe gets its output only when the buffer fills or the program flushes, so
// the pipe runs run for a fixed time; a terminal shows each line at once.
constexpr int kAttempts = 6;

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

TEST(DriverTest, TerminalAnsweredAsAPersonDoes) {
  bool seen = false;
  for (int attempt = 0; attempt < kAttempts && !seen; ++attempt) {
    Child child = startPhus(Console::kTerminal);
    const std::string startPrompt = "Start\r\n - tast et tegn og retur\r\n";
    ASSERT_TRUE(child.waitForOutput(startPrompt, 20s)) << child.output();

    child.send("\n  \n\t\n");
    EXPECT_FALSE(child.waitForOutput("Signal stop", 1s)) << "blank lines answer nothing";

    child.send("  s\n");
    ASSERT_TRUE(child.waitForOutput("Signal stop\r\n", 20s)) << child.output();
    seen = child.waitForOutput("rsel venter\r\n", 10s);

    // One line answers both remaining prompts: the rest of it stays buffered.
    child.send("x q\n");
    ASSERT_EQ(child.finish(kEnd), 0) << child.output();

    const std::string log = fromTerminal(child.output());
    if (seen) {
      EXPECT_NE(log.find("k\xC3\xB8rsel venter\n"), std::string::npos) << log;
    }
    EXPECT_EQ(log.find("k\xF8r"), std::string::npos) << "a terminal gets UTF-8";
    EXPECT_TRUE(endsWith(log, kClosing)) << log;
    expectValidLog(log, logcheck::OeEncoding::kUtf8);
  }
  EXPECT_TRUE(seen) << "no waiting line in " << kAttempts << " runs";
}

TEST(DriverTest, EndOfInputOnATerminalEndsOnlyThatAnswer) {
  Child child = startPhus(Console::kTerminal);
  ASSERT_TRUE(child.waitForOutput(onTerminal(kOpening), 20s)) << child.output();
  child.send("\x04");  // Ctrl-D: the end of input, for this read only
  ASSERT_TRUE(child.waitForOutput("Signal stop\r\n", 20s)) << child.output();
  EXPECT_FALSE(child.waitForOutput("Vent paa exit", 1s)) << "the next prompt waits again";
  child.send("x q\n");
  ASSERT_EQ(child.finish(kEnd), 0) << child.output();
  expectValidLog(fromTerminal(child.output()), logcheck::OeEncoding::kUtf8);
}

TEST(DriverTest, SecondCopyWritesTheRemarkAndSharesTheMutex) {
  // Terminals, so that each line shows as soon as it is written.
  Child first = startPhus(Console::kTerminal);
  ASSERT_TRUE(first.waitForOutput(onTerminal(kOpening), 20s)) << first.output();
  Child second = startPhus(Console::kTerminal);
  const std::string secondOpening =
      "test\nCreateMutex '_QelMutexMonitor_PHUS_1'\n" + kRemark + "Start" + kPrompt;
  ASSERT_TRUE(second.waitForOutput(onTerminal(secondOpening), 20s)) << second.output();
  EXPECT_EQ(second.output().substr(0, onTerminal(secondOpening).size()), onTerminal(secondOpening));

  for (Child* child : {&first, &second}) {
    child->send("s\n");
  }
  for (Child* child : {&first, &second}) {
    ASSERT_TRUE(child->waitForOutput(" biler\r\n", 60s)) << child->output();
    child->send("x\n");
  }
  for (Child* child : {&first, &second}) {
    ASSERT_TRUE(child->waitForOutput(onTerminal("Afsluttet" + kPrompt), kEnd)) << child->output();
    child->send("q\n");
    EXPECT_EQ(child->finish(kEnd), 0);
    expectValidLog(fromTerminal(child->output()), logcheck::OeEncoding::kUtf8);
  }
  EXPECT_EQ(countOf(first.output(), "Remark"), 0U);

  Child third = startPhus(Console::kPipes, "/dev/null");
  ASSERT_EQ(third.finish(kEnd), 0);
  EXPECT_EQ(countOf(third.output(), "Remark"), 0U) << "both copies have closed the name";
}

TEST(DriverTest, KilledOwnerDoesNotStopTheOtherCopy) {
  Child phusCopy = startPhus(Console::kTerminal);
  ASSERT_TRUE(phusCopy.waitForOutput(onTerminal(kOpening), 20s));
  Child holder = Child::start({testsupport::executableDirectory() + "/house_holder"});
  ASSERT_TRUE(holder.waitForOutput(kRemark, 20s)) << "it shares the program's mutex\n"
                                                  << holder.output();
  holder.send("lock\n");
  ASSERT_TRUE(holder.waitForOutput("locked\n", 20s));

  // Another process owns the mutex: every car opens its operation and then
  // stands still before the critical section.
  phusCopy.send("s\n");
  ASSERT_TRUE(phusCopy.waitForOutput("Start paa bil koerer", 20s, 3)) << phusCopy.output();
  EXPECT_FALSE(phusCopy.waitForOutput(" biler", 1s)) << phusCopy.output();

  holder.kill(SIGKILL);
  EXPECT_TRUE(phusCopy.waitForOutput(" biler\r\n", 60s, 2)) << "still frozen after the owner died\n"
                                                            << phusCopy.output();
  phusCopy.send("x q\n");
  EXPECT_EQ(phusCopy.finish(kEnd), 0);
  expectValidLog(fromTerminal(phusCopy.output()), logcheck::OeEncoding::kUtf8);
}

TEST(DriverTest, NoRemarkAfterAnyEnd) {
  struct Case {
    const char* what;
    const char* answerBeforeKill;  // nullptr: end normally
  };
  const Case cases[] = {
      {"kill -9 at the first prompt", ""},
      {"kill -9 while the cars run", "s\n"},
      {"a normal end", nullptr},
  };
  for (const Case& c : cases) {
    Child child = startPhus(Console::kTerminal);
    ASSERT_TRUE(child.waitForOutput(onTerminal(kOpening), 20s)) << c.what;
    if (c.answerBeforeKill == nullptr) {
      child.send("a b c\n");
      ASSERT_EQ(child.finish(kEnd), 0) << c.what;
    } else {
      child.send(c.answerBeforeKill);
      if (*c.answerBeforeKill != '\0') {
        ASSERT_TRUE(child.waitForOutput("Start paa bil koerer", 20s)) << c.what;
      }
      child.kill(SIGKILL);
      child.finish(kEnd);
    }
    Child next = startPhus(Console::kPipes, "/dev/null");
    ASSERT_EQ(next.finish(kEnd), 0) << c.what;
    EXPECT_EQ(next.output().substr(0, kOpening.size()), kOpening) << c.what;
    EXPECT_EQ(countOf(next.output(), "Remark"), 0U) << c.what;
  }
}

}  // namespace
