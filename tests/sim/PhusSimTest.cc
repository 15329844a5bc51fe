// phus-sim as a student runs it: the real executables, their output and
// their exit status.
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/BrokenHouses.h"
#include "tests/support/Subprocess.h"

namespace {

using testsupport::Child;
using namespace std::chrono_literals;

struct Outcome {
  int status;
  std::string out;
};

// Runs phus-sim with `args`; standard error is merged into the output only
// when `withStderr`.
Outcome phusSim(const std::vector<std::string>& args, bool withStderr = false) {
  std::vector<std::string> argv = {"/bin/sh", "-c", ""};
  std::string command = "exec '" PHUS_SIM_PATH "'";
  for (const std::string& arg : args) {
    command += " '" + arg + "'";
  }
  command += withStderr ? " 2>&1" : " 2>/dev/null";
  argv[2] = command;
  Child child = Child::start(argv);
  child.closeInput();
  const int status = child.finish(300s);
  return {status, child.output()};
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
  const std::string file = testing::TempDir() + "phus-sim-test.svg";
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
            R"(seed (\d+): \d+ violations?, first at (.*)\n    replay: phus-sim --seed (\d+) --broken )") +
        c.name + " --log --threads\n");
    ASSERT_TRUE(std::regex_search(sweep.out, match, failed)) << c.name << "\n" << sweep.out;
    EXPECT_EQ(match[1].str(), match[3].str()) << c.name;
    // The replay is a run of its own, outside the sweep's workers; it must be
    // the same run and show the same first violation.
    const Outcome replay = phusSim({"--seed", match[1].str(), "--broken", c.name, "--log"}, true);
    EXPECT_EQ(replay.status, 1) << c.name;
    EXPECT_NE(replay.out.find("phus-sim: violation at " + match[2].str() + "\n"), std::string::npos)
        << c.name << ": the replay of seed " << match[1] << " does not show " << match[2] << "\n"
        << replay.out.substr(0, 500);
  }
}

TEST(PhusSimTest, MalformedCommandLinesExitTwoWithAMessage) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--seeds"},
      {"--seeds", "0"},
      {"--seeds", "ten"},
      {"--seeds", "-3"},
      {"--seed", "1", "--seeds", "2"},
      {"--seed", "1", "--hours", "0"},
      {"--seed", "1", "--hours", "nan"},
      {"--seeds", "2", "--log"},
      {"--seed", "1", "--threads"},
      {"--seed", "1", "--broken", "nosuch"},
      {"--frobnicate"},
  };
  for (const auto& args : cases) {
    std::string shown;
    for (const auto& a : args) {
      shown += a + " ";
    }
    const Outcome result = phusSim(args, true);
    EXPECT_EQ(result.status, 2) << shown;
    EXPECT_EQ(result.out.rfind("phus-sim: ", 0), 0U) << shown << "\n" << result.out;
    EXPECT_NE(result.out.find("--help"), std::string::npos) << shown;
  }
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
