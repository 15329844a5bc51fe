// phus-sim as a student runs it: the real executables, their output and
// their exit status.
#include <dirent.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sim/BrokenHouses.h"
#include "tests/sim/PhusSimCommand.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/Subprocess.h"
#include "tests/support/Text.h"

namespace {

using testsupport::Child;
using namespace std::chrono_literals;

using testsupport::kSanitizerBuild;

using simtest::Outcome;
using simtest::phusSim;
using simtest::shell;
using simtest::words;

// The files beside `file` whose names begin with its own and a '.', as an
// output's unfinished file does.
std::vector<std::string> besideOf(const std::string& file) {
  const size_t slash = file.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : file.substr(0, slash);
  const std::string prefix = file.substr(slash + 1) + ".";
  std::vector<std::string> found;
  for (const std::string& name : testsupport::listDirectory(dir)) {
    if (name.rfind(prefix, 0) == 0) {
      found.push_back(name);
    }
  }
  return found;
}

TEST(PhusSimTest, OneSeedGivesTheSameBytesTwice) {
  const Outcome first = phusSim({"--seed", "7", "--log"});
  const Outcome second = phusSim({"--seed", "7", "--log"});
  ASSERT_EQ(first.status, 0) << first.out.substr(0, 2000);
  EXPECT_EQ(first.out, second.out);
  EXPECT_EQ(
      first.out.rfind(
          "test\nCreateMutex '_QelMutexMonitor_PHUS_1'\nStart\n - tast et tegn og retur\n", 0),
      0U);
  const std::string end =
      "Mutex '_QelMutexMonitor_PHUS_1' Closed\nAfsluttet\n - tast et tegn og retur\n";
  ASSERT_GE(first.out.size(), end.size());
  EXPECT_EQ(first.out.substr(first.out.size() - end.size()), end);
  EXPECT_NE(first.out.find("P-hus fuld indk\xF8rsel venter\n"), std::string::npos);
  EXPECT_NE(phusSim({"--seed", "8", "--log"}).out, first.out);
}

TEST(PhusSimTest, ThreadsPrefixesEachLineWithItsWriters) {
  const Outcome plain = phusSim({"--seed", "7", "--log"});
  const Outcome prefixed = phusSim({"--seed", "7", "--log", "--threads"});
  ASSERT_EQ(prefixed.status, 0);
  std::istringstream lines(prefixed.out);
  std::string stripped;
  const std::regex prefix(R"(^\[(main|ud|ind1|ind2)(\+(main|ud|ind1|ind2))*\] )");
  size_t count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    std::smatch match;
    ASSERT_TRUE(std::regex_search(line, match, prefix)) << line;
    stripped += line.substr(match.length()) + "\n";
  }
  EXPECT_EQ(stripped, plain.out);
  EXPECT_EQ(prefixed.out.rfind("[main] test\n[main] CreateMutex", 0), 0U);
  EXPECT_NE(prefixed.out.find("[ud] Start paa bil koerer ud\n"), std::string::npos);
  EXPECT_NE(prefixed.out.find("[ind2] Start paa bil koerer ind\n"), std::string::npos);
  EXPECT_GT(count, 1000U);
}

TEST(PhusSimTest, SvgShowsTheOccupancyAndTheWaits) {
  const std::string file =
      testing::TempDir() + "phus-sim-test-" + std::to_string(getpid()) + ".svg";
  const Outcome result = phusSim({"--seed", "3", "--svg", file});
  ASSERT_EQ(result.status, 0) << result.out;
  std::ifstream in(file);
  std::stringstream svg;
  svg << in.rdbuf();
  const std::string text = svg.str();
  EXPECT_EQ(text.rfind("<?xml", 0), 0U);
  EXPECT_NE(text.find("</svg>"), std::string::npos);
  EXPECT_NE(text.find("P-hus, seed 3"), std::string::npos);
  // The occupancy plot, and a lane for each car thread with its waits.
  EXPECT_NE(text.find("cars in the house"), std::string::npos);
  for (const char* lane : {">ud</text>", ">ind1</text>", ">ind2</text>"}) {
    EXPECT_NE(text.find(lane), std::string::npos) << lane;
  }
  EXPECT_NE(text.find(" waits "), std::string::npos);
  (void)std::remove(file.c_str());
}

// Where a page or a picture went is said on standard error, apart from the
// summary or the log on standard output.
TEST(PhusSimTest, HtmlAndSvgSayWhatTheyWrote) {
  const std::string base = testing::TempDir() + "phus-sim-said-" + std::to_string(getpid());
  const struct {
    const char* option;
    std::string file;
    std::string said;
  } cases[] = {
      {"--html", base + ".html", "the page of seed 5 (open it in a browser)"},
      {"--svg", base + ".svg", "the picture of seed 5"},
  };
  for (const auto& c : cases) {
    const Outcome quiet = phusSim({"--seed", "5", "--hours", "0.1", c.option, c.file});
    const Outcome said = shell(std::string("exec '" PHUS_SIM_PATH "' --seed 5 --hours 0.1 ") +
                               c.option + " '" + c.file + "' 2>&1 >/dev/null");
    EXPECT_EQ(said.status, 0) << c.option;
    EXPECT_EQ(said.out, "phus-sim: wrote " + c.file + ", " + c.said + "\n") << c.option;
    EXPECT_EQ(quiet.out.find("wrote"), std::string::npos) << c.option << ": on standard output";
    (void)std::remove(c.file.c_str());
  }
}

TEST(PhusSimTest, HtmlPageHoldsTheRunsLogAndNothingFromOutside) {
  const std::string file =
      testing::TempDir() + "phus-sim-test-" + std::to_string(getpid()) + ".html";
  const std::vector<std::vector<std::string>> runs = {
      {"--seed", "3", "--hours", "0.25"},
      {"--seed", "4", "--hours", "0.5", "--broken", "unlocked"},
  };
  for (const auto& run : runs) {
    const std::string shown = run[1] + (run.size() > 4 ? " " + run[5] : "");
    std::vector<std::string> withLog = run;
    withLog.emplace_back("--log");
    std::vector<std::string> withPage = withLog;
    withPage.insert(withPage.end(), {"--html", file});
    (void)std::remove(file.c_str());
    const Outcome log = phusSim(withLog);
    const Outcome paged = phusSim(withPage);
    // Drawing the threads' phases leaves the run as it is.
    EXPECT_EQ(paged.status, log.status) << shown;
    EXPECT_EQ(paged.out, log.out) << shown;

    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << shown << ": no page written";
    std::stringstream page;
    page << in.rdbuf();
    const std::string html = page.str();
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0U) << shown;
    EXPECT_NE(html.find("</html>"), std::string::npos) << shown;
    EXPECT_NE(html.find("<title>P-hus, seed " + run[1]), std::string::npos) << shown;
    // Self-contained: nothing names a place to fetch from.
    for (const char* outside : {"http://", "https://", " src=", "<link", "@import", "//cdn"}) {
      EXPECT_EQ(html.find(outside), std::string::npos) << shown << ": " << outside;
    }
    for (size_t at = html.find("url("); at != std::string::npos; at = html.find("url(", at + 1)) {
      EXPECT_EQ(html.compare(at, 5, "url(#"), 0) << shown << ": " << html.substr(at, 40);
    }
    // Every text of the log is among the page's texts, the o-slash as the
    // character of its byte (the browser suite reads the page's lines back
    // against --log one by one).
    const size_t texts = html.find("\"texts\":[");
    ASSERT_NE(texts, std::string::npos) << shown;
    const std::string list = html.substr(texts, html.find("],", texts) - texts);
    std::istringstream lines(log.out);
    for (std::string line; std::getline(lines, line);) {
      std::string json;
      for (char c : line) {
        json += c == '\xF8' ? std::string("\\u00f8") : std::string(1, c);
      }
      EXPECT_NE(list.find('"' + json + '"'), std::string::npos) << shown << ": " << line;
    }
    EXPECT_NE(list.find("k\\u00f8rsel venter"), std::string::npos) << shown;
    // The page takes its name whole: nothing is left beside it.
    EXPECT_EQ(besideOf(file), std::vector<std::string>{}) << shown;
  }
  (void)std::remove(file.c_str());
}

// Memory that runs out while a page is drawn ends phus-sim with its status
// and its reason, and the file named keeps what it held: the page is written
// beside it and takes its name only when whole.
TEST(PhusSimTest, APageThatRunsOutOfMemoryLeavesTheFileAsItWas) {
  if (testsupport::kAddressSanitizer || testsupport::kThreadSanitizer) {
    GTEST_SKIP() << "a sanitizer's runtime reserves more address space than the limit allows";
  }
  const std::string file =
      testing::TempDir() + "phus-sim-oom-" + std::to_string(getpid()) + ".html";
  std::ofstream(file) << "an older page";
  // 16 MB of address space: enough to start, not to draw 200 hours.
  const Outcome result =
      shell("ulimit -v 16000; exec '" PHUS_SIM_PATH "' --seed 1 --hours 200 --html '" + file +
            "' 2>&1 >/dev/null");
  EXPECT_EQ(result.status, 4) << result.out;
  EXPECT_NE(result.out.find("not enough memory for this run; " + file + " was not written"),
            std::string::npos)
      << result.out;
  std::stringstream kept;
  kept << std::ifstream(file).rdbuf();
  EXPECT_EQ(kept.str(), "an older page");
  EXPECT_EQ(besideOf(file), std::vector<std::string>{});
  (void)std::remove(file.c_str());
}

TEST(PhusSimTest, SweepSummarisesTheRuns) {
  const Outcome result = phusSim({"--seeds", "12", "--hours", "0.5", "--jobs", "3"});
  ASSERT_EQ(result.status, 0) << result.out;
  EXPECT_NE(result.out.find("phus-sim: 12 runs of 0.5 h, seeds 1..12, house: real, 3 jobs"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("violations     0\n"), std::string::npos);
  for (const char* row : {"\n  ind1 ", "\n  ind2 ", "\n  ud ", "house full ", "house empty "}) {
    EXPECT_NE(result.out.find(row), std::string::npos) << row << "\n" << result.out;
  }
}

// A broken house's run that happens to go right says that the house is
// broken all the same, and how to find a run that shows it.
TEST(PhusSimTest, ABrokenHousesCleanRunSaysWhatIsWrongAndHowToSeeIt) {
  Outcome clean{-1, ""};
  for (int seed = 1; seed <= 30 && clean.status != 0; ++seed) {
    clean = phusSim({"--broken", "if", "--seed", std::to_string(seed)});
  }
  ASSERT_EQ(clean.status, 0) << "no clean run of --broken if in seeds 1 to 30";
  EXPECT_NE(clean.out.find("The house 'if' is broken on purpose: re-tests with `if` where it "
                           "must loop with `while`.\nThis run happens not to show it"),
            std::string::npos)
      << clean.out;
  EXPECT_NE(clean.out.find(std::string(PHUS_SIM_PATH) + " --broken if --seeds 100 "),
            std::string::npos)
      << clean.out;
  EXPECT_NE(clean.out.find(std::string(PHUS_SIM_PATH) + " --broken if --shrink "),
            std::string::npos)
      << clean.out;
  EXPECT_EQ(phusSim({"--seed", "1"}).out.find("broken on purpose"), std::string::npos);
}

TEST(PhusSimTest, EachBrokenHouseIsCaughtAndItsSeedReplaysTheViolation) {
  // The whole program, real car threads and driver, around each broken house.
  // The `if` house fails only when two drive-ins wait at once, which the
  // simulated machine brings about in a few seeds in a hundred.
  // 200 seeds: the `if` house shows its fault in a few seeds in a hundred.
  for (const sim::BrokenHouse& c : sim::kBrokenHouses) {
    const Outcome sweep = phusSim({"--broken", c.name, "--seeds", "200"});
    EXPECT_EQ(sweep.status, 1) << c.name << "\n" << sweep.out;
    std::smatch match;
    const std::regex failed(
        std::string(
            R"(seed (\d+): \d+ violations?, first at (.*)\n    replay: ((\S+) --seed (\d+) --broken )") +
        c.name + " --log --threads)\n");
    ASSERT_TRUE(std::regex_search(sweep.out, match, failed)) << c.name << "\n" << sweep.out;
    EXPECT_EQ(match[1].str(), match[5].str()) << c.name;
    // The replay names this very executable, by a path that works from any
    // directory.
    EXPECT_EQ(match[4].str(), PHUS_SIM_PATH) << c.name;
    // The replay line is a command as it stands: run from another directory
    // it must be the same run and show the same first violation.
    const Outcome replay = shell("cd / && " + match[3].str() + " 2>&1");
    EXPECT_EQ(replay.status, 1) << c.name;
    EXPECT_NE(replay.out.find("phus-sim: violation at " + match[2].str() + "\n"), std::string::npos)
        << c.name << ": the replay of seed " << match[1] << " does not show " << match[2] << "\n"
        << replay.out.substr(0, 500);
  }
}

TEST(PhusSimTest, EachExitStatusMeansOneThing) {
  // A phus-sim alone in a directory: the executables of the broken houses are
  // not beside it.
  const std::string lonely = testing::TempDir() + "phus-sim-alone-" + std::to_string(getpid());
  ASSERT_EQ(shell("mkdir -p '" + lonely + "' && cp '" PHUS_SIM_PATH "' '" + lonely + "/'").status,
            0);
  struct Case {
    std::vector<std::string> args;
    std::string redirect;  // where standard output goes; empty: the test's pipe
    int status;
    std::string said;  // on standard error
  };
  const Case cases[] = {
      {{}, "", 2, "say --seeds N"},
      {{"--seeds"}, "", 2, "--seeds wants a value"},
      {{"--seeds", "0"}, "", 2, "of at least 1"},
      {{"--seeds", "ten"}, "", 2, "whole number"},
      {{"--seeds", "-3"}, "", 2, "whole number"},
      {{"--seed", "1", "--seeds", "2"}, "", 2, "do not go together"},
      {{"--seed", "7", "--seed", "8"}, "", 2, "--seed given twice"},
      {{"--seed", "7", "--log", "--log"}, "", 2, "--log given twice"},
      {{"--seed", "1", "--hours", "0"}, "", 2, "--hours wants"},
      {{"--seed", "1", "--hours", "nan"}, "", 2, "--hours wants"},
      {{"--seeds", "2", "--log"}, "", 2, "use them with --seed"},
      {{"--seeds", "2", "--html", "x.html"}, "", 2, "use them with --seed"},
      {{"--seed", "1", "--html"}, "", 2, "--html wants a value"},
      {{"--seed", "1", "--html", ""}, "", 2, "--html wants a file name"},
      {{"--seed", "1", "--play", "--html", "x.html"}, "", 2, "without --log, --svg and --html"},
      {{"--seed", "1", "--hours", "200.5", "--html", "x.html"},
       "",
       2,
       "--html draws at most 200 hours"},
      {{"--seed", "1", "--threads"}, "", 2, "--threads goes with --log or --play"},
      {{"--seed", "1", "--speed", "9"}, "", 2, "--speed goes with --play"},
      {{"--seed", "1", "--play", "--log"}, "", 2, "goes without --log"},
      {{"--seed", "1", "--play", "--speed", "0"}, "", 2, "--speed wants"},
      {{"--seed", "1", "--first", "3"}, "", 2, "--first goes with --seeds"},
      {{"--seed", "1", "--broken", "nosuch"}, "", 2, "no broken house called 'nosuch'"},
      // Named as unknown before anything else is asked for.
      {{"--broken", "nosuch"}, "", 2, "no broken house called 'nosuch'"},
      {{"--frobnicate"}, "", 2, "unknown argument '--frobnicate'"},
      {{"--choices", "c1-*"}, "", 2, "not a run written out by phus-sim"},
      // Words of a few bytes that ask for more than any run holds.
      {{"--choices", "c1-AAUBAP____8P"},
       "",
       2,
       "not a run written out by phus-sim (it asks for more than the 4194304 choices a run "
       "holds)"},
      {{"--choices", "c1-AAX_____DwE"},
       "",
       2,
       "not a run written out by phus-sim (it names thread 4294967295, and a run has fewer than "
       "1024)"},
      // A long refused word is not echoed whole.
      {{"--choices", "c1-" + std::string(2000, '*')},
       "",
       2,
       "--choices c1-" + std::string(37, '*') + "... (2003 characters): not a run"},
      {{"--choices", "/nonexistent/run"}, "", 2, "cannot read '/nonexistent/run'"},
      {{"--choices", "c1-AAE", "--seed", "1"}, "", 2, "goes without --seed and --seeds"},
      {{"--choices", "c1-AAE", "--search"}, "", 2, "goes without --search and --free-rand"},
      {{"--seeds", "2", "--write-choices", "x"}, "", 2, "--write-choices writes one run"},
      {{"--seed", "1", "--shrink", "--log"}, "", 2, "--shrink prints the command"},
      {{"--seed", "1", "--jobs", "2"}, "", 2, "--jobs goes with --seeds"},
      {{"--seeds", "2", "--why"}, "", 2, "--why tells the choices of one run"},
      {{"--seed", "1", "--play", "--why"}, "", 2, "--why tells the choices of one run"},
      {{"--seed", "1", "--hours", "0.01", "--svg", "/nonexistent/dir/run.svg"},
       "",
       3,
       "cannot write /nonexistent/dir/run.svg: No such file or directory"},
      {{"--seed", "1", "--hours", "0.01", "--html", "/nonexistent/dir/run.html"},
       "",
       3,
       "cannot write /nonexistent/dir/run.html: No such file or directory"},
      {{"--seed", "1", "--hours", "0.01"},
       "/dev/full",
       3,
       "cannot write standard output: No space left on device"},
      {{"--seed", "1", "--hours", "0.01", "--log"},
       "/dev/full",
       3,
       "cannot write standard output: No space left on device"},
      {{"--seeds", "2", "--hours", "0.01"},
       "/dev/full",
       3,
       "cannot write standard output: No space left on device"},
      {{"--help"}, "/dev/full", 3, "cannot write standard output: No space left on device"},
      {{"--seed", "1", "--hours", "0.01"}, "/dev/null", 0, ""},
      {{"--seed", "1", "--broken", "if"}, "/dev/null", 4, "cannot run " + lonely},
  };
  for (const Case& c : cases) {
    const bool alone = c.status == 4;
    const std::string binary = alone ? lonely + "/phus-sim" : std::string(PHUS_SIM_PATH);
    const std::string out = c.redirect.empty() ? "" : " >" + c.redirect;
    // Standard error alone comes back through the pipe.
    std::string command = "exec '" + binary + "'";
    command += words(c.args);
    command += " 2>&1" + out;
    command += c.redirect.empty() ? " >/dev/null" : "";
    const Outcome result = shell(command);
    const std::string shown = words(c.args) + out;
    EXPECT_EQ(result.status, c.status) << shown << "\n" << result.out;
    EXPECT_NE(result.out.find(c.said), std::string::npos) << shown << "\n" << result.out;
    if (c.status == 2) {
      EXPECT_EQ(result.out.rfind("phus-sim: ", 0), 0U) << shown << "\n" << result.out;
      EXPECT_NE(result.out.find("--help"), std::string::npos) << shown;
    }
  }
  (void)shell("rm -rf '" + lonely + "'");
}

// Every number on the command line is decimal digits alone, within its
// range, and every name is given: the text that strtoull() or strtod() would
// have bent into another value is refused, whichever option it is given to.
TEST(PhusSimTest, MalformedNumbersAndNamesAreRefused) {
  struct Case {
    std::vector<std::string> args;
    std::string said;
  };
  const Case cases[] = {
      {{"--seed", " -1"}, "--seed wants a whole number in decimal digits, not ' -1'"},
      {{"--seeds", " -1"}, "--seeds wants a whole number of at least 1"},
      {{"--seed", " 1"}, "--seed wants"},
      {{"--seed", "1 "}, "--seed wants"},
      {{"--seed", "+1"}, "--seed wants"},
      {{"--seed", ""}, "--seed wants"},
      {{"--seed", "0x10"}, "--seed wants"},
      {{"--seed", "18446744073709551616"}, "--seed wants"},
      {{"--seeds", "2", "--first", "-0"}, "--first wants"},
      {{"--seeds", "2", "--jobs", "4294967297"}, "--jobs wants a whole number from 1 to 1024"},
      {{"--seeds", "2", "--jobs", "4294967296"}, "--jobs wants a whole number from 1 to 1024"},
      {{"--seeds", "2", "--jobs", "1025"}, "--jobs wants a whole number from 1 to 1024"},
      {{"--seeds", "2", "--jobs", "0"}, "--jobs wants"},
      {{"--seed", "1", "--hours", "0x10"}, "--hours wants"},
      {{"--seed", "1", "--hours", "1e1"}, "--hours wants"},
      {{"--seed", "1", "--hours", " 1"}, "--hours wants"},
      {{"--seed", "1", "--hours", "inf"}, "--hours wants"},
      {{"--seed", "1", "--hours", ".5"}, "--hours wants"},
      {{"--seed", "1", "--hours", "1."}, "--hours wants"},
      {{"--seed", "1", "--hours", "-0.5"}, "--hours wants"},
      {{"--seed", "1", "--hours", "10000.5"}, "--hours wants"},
      {{"--seed", "1", "--play", "--speed", "1e-13"}, "--speed wants a factor from 0.001"},
      {{"--seed", "1", "--play", "--speed", "0.0000000000001"}, "--speed wants"},
      {{"--seed", "1", "--play", "--speed", "1e9"}, "--speed wants"},
      {{"--seed", "1", "--play", "--speed", "1000000001"}, "--speed wants"},
      {{"--seed", "1", "--broken", ""}, "--broken wants the name of a broken house"},
  };
  for (const Case& c : cases) {
    const Outcome result = shell("exec '" PHUS_SIM_PATH "'" + words(c.args) + " 2>&1 >/dev/null");
    EXPECT_EQ(result.status, 2) << words(c.args) << "\n" << result.out.substr(0, 500);
    EXPECT_EQ(result.out.rfind("phus-sim: " + c.said, 0), 0U) << words(c.args) << "\n"
                                                              << result.out.substr(0, 500);
  }
  // Leading zeros are digits like any other; the bounds themselves are in.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--seed", "007", "--hours", "0.01"},
        {"--seed", "18446744073709551615", "--hours", "0.01"},
        {"--seeds", "2", "--hours", "0.01", "--jobs", "1024"},
        {"--seed", "1", "--hours", "0.01", "--play", "--speed", "1000000000"}}) {
    EXPECT_EQ(phusSim(args).status, 0) << words(args);
  }
}

// A machine that refuses a process or a pipe: the sweep, or the one run,
// ends with the status of a run that could not be carried out and the
// system's reason, never with an abort.
TEST(PhusSimTest, ProcessesAndPipesTheSystemRefusesEndWithStatus4) {
  struct Case {
    std::string limit;  // what the command line runs under
    std::vector<std::string> args;
    std::string said;
    bool asNobody;  // the process limit binds no root
  };
  // Four jobs are never lowered (a sweep may use four for each CPU, and it
  // has one at least), so what the limit refuses does not depend on how many
  // CPUs the test may use: 7 descriptors hold the three standard ones and
  // the first three workers' pipes, not the fourth's.
  const Case cases[] = {
      {"prlimit --nofile=7",
       {"--seeds", "20", "--jobs", "4"},
       "phus-sim: cannot start worker ",
       false},
      {"prlimit --nofile=7",
       {"--seeds", "20", "--jobs", "4"},
       ": pipe: Too many open files\n",
       false},
      {"prlimit --nofile=4",
       {"--seed", "1"},
       "phus-sim: cannot start the run: pipe: Too many open files\n",
       false},
      {"prlimit --nproc=1",
       {"--seeds", "20", "--jobs", "4"},
       "phus-sim: cannot start worker 1 of 4: fork: Resource temporarily unavailable\n",
       true},
      {"prlimit --nproc=1",
       {"--seed", "1"},
       "phus-sim: cannot start the run: fork: Resource temporarily unavailable\n",
       true},
      {"prlimit --nproc=1",
       {"--seed", "1", "--play", "--speed", "1000000000"},
       "phus-sim: cannot start the run: fork: Resource temporarily unavailable\n",
       true},
      // A shrink's threads are refused too: it says so instead of aborting.
      {"prlimit --nproc=1",
       {"--shrink", "--broken", "unlocked"},
       "phus-sim: cannot start the runs: fork: Resource temporarily unavailable\n",
       true},
  };
  for (const Case& c : cases) {
    if (c.asNobody && geteuid() != 0) {
      std::cout << "skipped " << c.limit << words(c.args)
                << ": needs root to run it as nobody, whom the limit binds\n";
      continue;
    }
    // A sanitizer checks memory through a pipe of its own: under the
    // tightest descriptor limit it takes the pipe phus-sim wanted.
    if (kSanitizerBuild && c.limit == "prlimit --nofile=4") {
      std::cout << "skipped " << c.limit << words(c.args)
                << ": the sanitizer's own pipes need the descriptors\n";
      continue;
    }
    // The leak check at a sanitizer build's exit starts a thread, which the
    // process limit refuses as well: it is left out.
    const std::string user =
        c.asNobody ? "env ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" setpriv "
                     "--reuid=65534 --regid=65534 --clear-groups "
                   : "";
    // The descriptor limits count from 0: whatever the test's own parent
    // left open to it is closed first, so that only phus-sim's own count.
    const std::string command = "cd / && exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&- && exec " + user +
                                c.limit + " '" PHUS_SIM_PATH "'" + words(c.args) +
                                " --hours 0.01 2>&1 >/dev/null";
    const Outcome result = shell(command);
    EXPECT_EQ(result.status, 4) << command << "\n" << result.out.substr(0, 1000);
    EXPECT_NE(result.out.find(c.said), std::string::npos) << command << "\n"
                                                          << result.out.substr(0, 1000);
  }
}

// More jobs than the machine can use only wait for a processor: the sweep
// uses at most four for each CPU and says so.
TEST(PhusSimTest, JobsBeyondFourPerCpuAreCapped) {
  // One CPU of those the test may use, whichever they are.
  cpu_set_t mine;
  CPU_ZERO(&mine);
  ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
  int cpu = 0;
  while (!CPU_ISSET(cpu, &mine)) {
    ++cpu;
  }
  const Outcome result = shell("exec taskset -c " + std::to_string(cpu) +
                               " '" PHUS_SIM_PATH "' --seeds 8 --hours 0.01 --jobs 1024 2>&1");
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_NE(result.out.find("phus-sim: --jobs 1024 is more than 4 for each CPU this process may "
                            "use (1); 4 are used\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("seeds 1..8, house: real, 4 jobs"), std::string::npos) << result.out;
}

// The live processes of session `session`, from /proc; a zombie is not
// counted, since it runs no more and waits for whoever reaps it.
std::vector<pid_t> liveProcessesOfSession(pid_t session) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) {
    ADD_FAILURE() << "cannot list /proc";
    return found;
  }
  while (const dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) {
      continue;
    }
    std::ifstream in("/proc/" + std::string(entry->d_name) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const size_t name = stat.rfind(')');
    if (name == std::string::npos) {
      continue;  // ended while being looked at
    }
    std::istringstream fields(stat.substr(name + 1));
    char state = 0;
    pid_t parent = 0;
    pid_t group = 0;
    pid_t itsSession = 0;
    fields >> state >> parent >> group >> itsSession;
    if (fields && itsSession == session && state != 'Z') {
      found.push_back(pid);
    }
  }
  closedir(proc);
  return found;
}

// Waits, within a bound, until `done` holds; true when it did.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) {
      return false;
    }
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// phus-sim killed with SIGKILL can do nothing at its end: its workers, their
// zygotes and their runs must end with it by themselves, not when their long
// runs would. phus-sim starts as the leader of a session of its own, which
// every process it makes inherits, so what is left of it is found by that.
TEST(PhusSimTest, AKilledPhusSimLeavesNoProcessOfItsSessionRunning) {
  struct Case {
    std::vector<std::string> args;
    size_t processes;  // phus-sim and what it started, once all are there
  };
  const Case cases[] = {
      // Three workers, each with its zygote and its run. A worker without
      // its parent would end at the next outcome it writes (SIGPIPE), once
      // its run of 1000 hours (half a minute here) ended.
      {{"--seeds", "100000", "--jobs", "3", "--hours", "1000"}, 10},
      // --play's one run, far longer than the test.
      {{"--seed", "1", "--play", "--speed", "1", "--hours", "10000"}, 2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {"/usr/bin/setsid", PHUS_SIM_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Child sim = Child::start(argv);
    const pid_t session = sim.pid();  // setsid execs at once: it leads no group of ours
    ASSERT_TRUE(waitFor([&] { return liveProcessesOfSession(session).size() >= c.processes; }, 30s))
        << words(c.args) << ": " << liveProcessesOfSession(session).size() << " processes";
    sim.terminate();
    EXPECT_EQ(sim.finish(10s), 128 + SIGKILL) << words(c.args);
    const bool allGone = waitFor([&] { return liveProcessesOfSession(session).empty(); }, 10s);
    const std::vector<pid_t> left = liveProcessesOfSession(session);
    EXPECT_TRUE(allGone) << words(c.args) << ": " << left.size()
                         << " processes of the session still run 10 s after the kill";
    for (const pid_t pid : left) {
      kill(pid, SIGKILL);
    }
  }
}

TEST(PhusSimTest, VersionAndShortRunsSayWhatTheyAre) {
  const Outcome version = phusSim({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "phus-sim " PHUS_PROJECT_VERSION "\n");
  const Outcome shortRun = phusSim({"--seed", "1", "--hours", "0.0001"});
  EXPECT_EQ(shortRun.status, 0);
  EXPECT_EQ(shortRun.out.rfind("phus-sim: 1 run of 0.0001 h, seed 1,", 0), 0U) << shortRun.out;
}

TEST(PhusSimTest, PlayThroughAPipeWritesTheLogAsPhusWritesItToAFile) {
  // At a speed no person would choose the run takes no time at all.
  const Outcome played =
      phusSim({"--seed", "12", "--hours", "0.2", "--play", "--speed", "1000000000"}, false);
  const Outcome logged = phusSim({"--seed", "12", "--hours", "0.2", "--log"});
  ASSERT_EQ(logged.status, 0);
  EXPECT_EQ(played.status, 0);
  EXPECT_EQ(played.out, logged.out);
  EXPECT_NE(played.out.find("P-hus fuld\n"), std::string::npos)
      << "seed 12 should fill the house within its first 12 minutes";
  // With --threads each line begins with its writers, as --log --threads
  // shows them, a count line that two threads wrote into included.
  const std::vector<std::string> broken = {"--broken", "if", "--seed", "15", "--hours", "0.5"};
  std::vector<std::string> play = broken;
  play.insert(play.end(), {"--play", "--threads", "--speed", "1000000000"});
  std::vector<std::string> log = broken;
  log.insert(log.end(), {"--log", "--threads"});
  const Outcome playedThreads = phusSim(play);
  const Outcome loggedThreads = phusSim(log);
  EXPECT_EQ(playedThreads.status, loggedThreads.status);
  EXPECT_EQ(playedThreads.out, loggedThreads.out);
  EXPECT_NE(playedThreads.out.find("\n[ind1+ind2] Bil koert ind nu"), std::string::npos);
}

TEST(PhusSimTest, PlayOnATerminalWritesUtf8AndCtrlCEndsItCleanly) {
  {
    Child child = Child::start(
        {PHUS_SIM_PATH, "--seed", "12", "--hours", "0.2", "--play", "--speed", "1000000000"},
        testsupport::Console::kTerminal);
    EXPECT_EQ(child.finish(60s), 0) << child.output().substr(0, 1000);
    EXPECT_NE(child.output().find("P-hus fuld indk\xC3\xB8rsel venter"), std::string::npos);
    EXPECT_EQ(child.output().find('\xF8'), std::string::npos);
  }
  // At an hour a minute the run would take a minute; Ctrl-C on the terminal
  // ends it at once, with the status the help gives for it.
  Child child = Child::start({PHUS_SIM_PATH, "--seed", "12", "--play", "--speed", "60"},
                             testsupport::Console::kTerminal);
  ASSERT_TRUE(child.waitForOutput("Start paa bil koerer ind", 30s)) << child.output();
  child.send("\x03");
  EXPECT_EQ(child.finish(10s), 130) << child.output();
  EXPECT_NE(child.output().find("phus-sim: stopped by Ctrl-C"), std::string::npos)
      << child.output();
}

// On a terminal --log writes the o-slash as phus writes it there, in UTF-8;
// through a pipe it stays the byte F8.
TEST(PhusSimTest, LogOnATerminalWritesUtf8AsPhusDoes) {
  for (const bool threads : {false, true}) {
    std::vector<std::string> args = {PHUS_SIM_PATH, "--seed", "12", "--hours", "0.2", "--log"};
    if (threads) {
      args.emplace_back("--threads");
    }
    Child child = Child::start(args, testsupport::Console::kTerminal);
    EXPECT_EQ(child.finish(60s), 0) << child.output().substr(0, 1000);
    EXPECT_NE(child.output().find("P-hus fuld indk\xC3\xB8rsel venter"), std::string::npos)
        << threads;
    EXPECT_EQ(child.output().find('\xF8'), std::string::npos) << threads;
  }
  const Outcome piped = phusSim({"--seed", "12", "--hours", "0.2", "--log"});
  EXPECT_NE(piped.out.find("P-hus fuld indk\xF8rsel venter"), std::string::npos);
}

TEST(PhusSimTest, HelpNamesEveryBrokenHouseWithItsLesson) {
  const Outcome help = phusSim({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--broken NAME"), std::string::npos);
  for (const sim::BrokenHouse& house : sim::kBrokenHouses) {
    EXPECT_NE(help.out.find(std::string(house.name) + " "), std::string::npos) << house.name;
    EXPECT_NE(help.out.find(house.lesson), std::string::npos) << house.lesson;
  }
}

}  // namespace
