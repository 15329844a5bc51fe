// The real `phus` binary at a pseudo-terminal, answered as a person answers
// it. POSIX only: Windows has no pseudo-terminal to give it.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "tests/driver/DriverTestSupport.h"
#include "tests/support/Subprocess.h"
#include "tests/support/Text.h"

namespace {

using namespace drivertest;
using testsupport::fromTerminal;
using testsupport::onTerminal;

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

}  // namespace
