// The checker on logs of the real program: a live run checked while it grows
// and after it has ended, the same log with faults put in by hand, and a run
// through pipes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "checker/LogChecker.h"
#include "tests/support/Subprocess.h"

namespace {

using logcheck::checkLog;
using logcheck::CheckOptions;
using logcheck::CheckReport;
using std::chrono::seconds;
using testsupport::Child;

// A log read from a pseudo-terminal, as bytes the program wrote: the terminal
// turns each line feed into CR LF, and the program writes no CR of its own.
std::string withoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

CheckOptions terminalRun(bool complete) {
  CheckOptions o;
  o.oe = logcheck::OeEncoding::kUtf8;
  o.complete = complete;
  return o;
}

// One whole run on a terminal (line-buffered, so the log can be watched while
// it grows), answered step by step. The output while the cars drive is checked
// as a prefix, the whole output as a whole log, and faults put into the real
// log by hand, each at a line that every run has, are caught.
TEST(RealRunTest, LiveRunIsLegalAndFaultsInItAreCaught) {
  Child phus = Child::start({PHUS_BINARY_PATH}, testsupport::Console::kTerminal);
  ASSERT_TRUE(phus.waitForOutput(" - tast et tegn og retur", seconds(20))) << phus.output();
  phus.send("s\n");
  // Both drive-ins and the drive-out each finish an operation within the first
  // few seconds; six closing lines are some seconds of the house at work.
  ASSERT_TRUE(phus.waitForOutput("Slut paa bil koerer", seconds(40), 6)) << phus.output();
  const std::string running = withoutCarriageReturns(phus.output());
  phus.send("x\n");
  ASSERT_TRUE(phus.waitForOutput("Afsluttet", seconds(40))) << phus.output();
  phus.send("q\n");
  ASSERT_EQ(phus.finish(seconds(20)), 0) << phus.output();
  const std::string log = withoutCarriageReturns(phus.output());

  const CheckReport live = checkLog(running, terminalRun(false));
  EXPECT_TRUE(live.ok()) << live.describe() << running;
  EXPECT_GE(live.stats.closesIn + live.stats.closesOut, 6u);
  EXPECT_FALSE(checkLog(running, terminalRun(true)).ok()) << "the run's end is missing";

  const CheckReport whole = checkLog(log, terminalRun(true));
  EXPECT_TRUE(whole.ok()) << whole.describe() << log;
  EXPECT_EQ(whole.stats.mutexName, "_QelMutexMonitor_PHUS_1");

  struct Mutation {
    const char* name;
    std::string from;
    std::string to;
    const char* fragment;
  } mutations[] = {
      {"the first count changed", "Bil koert ind nu - der er nu 1 biler\n",
       "Bil koert ind nu - der er nu 2 biler\n", "adds one car"},
      {"the first critical-section line dropped",
       "Start paa bil koerer ind - Critical section biler= 0 pladser 10\n", "",
       "without its critical-section line"},
      {"the Start prompt dropped", "Start\n - tast et tegn og retur\n", "", "Start prompt"},
      {"Vent paa exit dropped", "Vent paa exit\n", "", "before \"Vent paa exit\""},
      {"the closing line of the first drive-in dropped", "Slut paa bil koerer ind\n", "",
       "never wrote the closing line"},
      {"a line after the end", "Afsluttet\n - tast et tegn og retur\n",
       "Afsluttet\n - tast et tegn og retur\nStart paa bil koerer ud\n",
       "after the Afsluttet prompt"},
  };
  for (const Mutation& m : mutations) {
    std::string broken = log;
    const size_t at = broken.find(m.from);
    ASSERT_NE(at, std::string::npos) << m.name << ": every run writes " << m.from;
    broken.replace(at, m.from.size(), m.to);
    const CheckReport r = checkLog(broken, terminalRun(true));
    EXPECT_FALSE(r.ok()) << m.name;
    EXPECT_NE(r.describe().find(m.fragment), std::string::npos)
        << m.name << ": wanted \"" << m.fragment << "\" in:\n"
        << r.describe();
  }
}

// Through pipes (the o-slash as the byte F8) with standard input at its end
// from the start: every prompt returns at once.
TEST(RealRunTest, AtEndOfInputTheLogIsLegal) {
  Child phus = Child::start({PHUS_BINARY_PATH}, testsupport::Console::kPipes, "/dev/null");
  EXPECT_EQ(phus.finish(seconds(30)), 0);
  const CheckReport r = checkLog(phus.output());
  EXPECT_TRUE(r.ok()) << r.describe() << phus.output();
}

}  // namespace
