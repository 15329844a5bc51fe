// The checker on logs of the real program: a live run checked while it grows
// and after it has ended, the same log with faults put in by hand, and a run
// through pipes.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <utility>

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
  // few seconds; six closing lines are some seconds of the house at work. A
  // closing line counts once it has come whole: its text may already be there
  // while its end (or a piece of it) is still to come, so wait for one more
  // until the checker has seen six.
  std::string running;
  CheckReport live;
  for (size_t seen = 6; live.stats.closesIn + live.stats.closesOut < 6; ++seen) {
    ASSERT_TRUE(phus.waitForOutput("Slut paa bil koerer", seconds(40), seen)) << phus.output();
    running = withoutCarriageReturns(phus.output());
    live = checkLog(running, terminalRun(false));
  }
  phus.send("x\n");
  ASSERT_TRUE(phus.waitForOutput("Afsluttet", seconds(40))) << phus.output();
  phus.send("q\n");
  ASSERT_EQ(phus.finish(seconds(20)), 0) << phus.output();
  const std::string log = withoutCarriageReturns(phus.output());

  EXPECT_TRUE(live.ok()) << live.describe() << running;
  EXPECT_FALSE(checkLog(running, terminalRun(true)).ok()) << "the run's end is missing";

  const CheckReport whole = checkLog(log, terminalRun(true));
  EXPECT_TRUE(whole.ok()) << whole.describe() << log;
  EXPECT_EQ(whole.stats.mutexName, "_QelMutexMonitor_PHUS_1");

  // A fault in a line the cars write goes into the first line of its kind
  // that came whole: in a real run a piece of another thread's line may land
  // inside any of them (the first critical-section line too), and the checker
  // would then report that interleaving instead. The prompts before the cars
  // start and after they have ended come as they are.
  // The offset of the first whole line of `kind` in `text`, and that line
  // with its line feed; npos when none came whole.
  const auto firstWhole = [](const std::string& text, const std::regex& kind) {
    for (size_t start = 0; start < text.size();) {
      const size_t end = text.find('\n', start);
      if (end == std::string::npos) {
        break;
      }
      std::string line = text.substr(start, end + 1 - start);
      if (std::regex_match(line.begin(), line.end() - 1, kind)) {
        return std::make_pair(start, line);
      }
      start = end + 1;
    }
    return std::make_pair(std::string::npos, std::string());
  };
  struct Mutation {
    const char* name;
    std::string from;  // the text to replace; empty: the first whole line of `kind`
    std::regex kind;
    std::function<std::string(const std::string&)> to;  // of the text replaced
    const char* fragment;
  };
  const std::string countLine = "Bil koert ind nu - der er nu ";
  const auto drop = [](const std::string&) { return std::string(); };
  const Mutation mutations[] = {
      {"a drive-in's count changed", "", std::regex(countLine + "\\d+ biler"),
       [&](const std::string& line) {
         return countLine + std::to_string(std::stoi(line.substr(countLine.size())) + 1) +
                " biler\n";
       },
       "adds one car"},
      {"a drive-in's critical-section line dropped", "",
       std::regex("Start paa bil koerer ind - Critical section biler= \\d+ pladser 10"), drop,
       "without its critical-section line"},
      {"the Start prompt dropped", "Start\n - tast et tegn og retur\n", std::regex(), drop,
       "Start prompt"},
      {"Vent paa exit dropped", "", std::regex("Vent paa exit"), drop, "before \"Vent paa exit\""},
      {"the closing line of a drive-in dropped", "", std::regex("Slut paa bil koerer ind"), drop,
       "never wrote the closing line"},
      {"a line after the end", "Afsluttet\n - tast et tegn og retur\n", std::regex(),
       [](const std::string& text) { return text + "Start paa bil koerer ud\n"; },
       "after the Afsluttet prompt"},
  };
  for (const Mutation& m : mutations) {
    std::string broken = log;
    const auto [at, text] =
        m.from.empty() ? firstWhole(broken, m.kind) : std::make_pair(broken.find(m.from), m.from);
    ASSERT_NE(at, std::string::npos) << m.name << ": no such line came whole in\n" << log;
    broken.replace(at, text.size(), m.to(text));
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
