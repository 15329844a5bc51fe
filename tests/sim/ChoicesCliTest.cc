// phus-sim's runs as choices: old seeds as they were, a run written out and
// replayed, the search and the shrink, as a student runs them.
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/BrokenHouses.h"
#include "sim/kernel/Choices.h"
#include "tests/sim/PhusSimCommand.h"
#include "tests/support/Subprocess.h"

namespace {

using sim::ChoiceRun;
using simtest::Outcome;
using simtest::phusSim;
using simtest::shell;
using simtest::words;

bool hasHouse(const std::string& name) {
  for (const sim::BrokenHouse& house : sim::kBrokenHouses) {
    if (name == house.name) {
      return true;
    }
  }
  return false;
}

uint64_t fnv1a(const std::string& bytes) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    h ^= static_cast<uint8_t>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string tempPath(const std::string& name) {
  return testing::TempDir() + "choices-" + std::to_string(getpid()) + "-" + name;
}

// What these command lines wrote before a run's choices were read from a
// sequence, taken from the build of that time: the sequence a seed makes
// must be the one it drew, draw for draw.
TEST(ChoicesCliTest, OldSeedsGiveTheirOldBytes) {
  struct Case {
    std::vector<std::string> args;
    uint64_t hash;  // FNV-1a of standard output
    size_t size;
  };
  const Case cases[] = {
      {{"--seed", "1", "--log"}, 0x0e40898a36d0145fULL, 279252},
      {{"--seed", "12", "--log", "--threads"}, 0xac9430445f3ce86fULL, 337623},
      {{"--seed", "44", "--log", "--hours", "3"}, 0x88337269fac865c0ULL, 842465},
      {{"--seed", "1000", "--log"}, 0x982cbbf7a6edb65dULL, 285837},
      {{"--seed", "5"}, 0x43ee32fddd66c651ULL, 493},
      {{"--seed", "15", "--broken", "if", "--log"}, 0x510c1175940e18f7ULL, 286025},
      {{"--seed", "26", "--broken", "if", "--log", "--threads"}, 0x79f47bdb5157d81cULL, 337494},
      {{"--seed", "3", "--broken", "unlocked", "--log"}, 0x87e06073fcbebcbfULL, 280134},
      {{"--seed", "8", "--broken", "unlocked", "--log", "--threads"},
       0xee734068857b7d26ULL,
       338159},
  };
  for (const Case& c : cases) {
    if (c.args.size() > 3 && c.args[2] == "--broken" && !hasHouse(c.args[3])) {
      continue;  // left out of this build
    }
    const Outcome run = phusSim(c.args);
    EXPECT_EQ(run.out.size(), c.size) << words(c.args);
    EXPECT_EQ(fnv1a(run.out), c.hash) << words(c.args);
  }
  if (hasHouse("if")) {
    const std::string svg = tempPath("old.svg");
    const int status = phusSim({"--seed", "17", "--broken", "if", "--svg", svg}).status;
    ASSERT_TRUE(status == 0 || status == 1) << status;
    const std::string drawn = fileText(svg);
    EXPECT_EQ(drawn.size(), 81890U);
    EXPECT_EQ(fnv1a(drawn), 0x79a571b8b9ae7ed9ULL);
    unlink(svg.c_str());
  }
}

// A run written out, as its word or its file, replays with the log and the
// violations of the run it came from, byte for byte.
TEST(ChoicesCliTest, AWrittenOutRunReplaysByteForByte) {
  struct Case {
    std::vector<std::string> run;  // the run to write out
  };
  std::vector<Case> cases = {
      {{"--seed", "12", "--hours", "0.5"}},
      {{"--seed", "7", "--hours", "0.5", "--search"}},
      {{"--seed", "7", "--hours", "0.5", "--free-rand"}},
  };
  if (hasHouse("if")) {
    cases.push_back({{"--seed", "15", "--broken", "if"}});
  }
  for (const Case& c : cases) {
    const std::string file = tempPath("run.choices");
    std::vector<std::string> write = c.run;
    write.insert(write.end(), {"--write-choices", file});
    const Outcome written = phusSim(write);
    ASSERT_TRUE(written.status == 0 || written.status == 1) << words(write) << "\n" << written.out;
    const std::string word = fileText(file);
    ASSERT_EQ(word.rfind("c2-", 0), 0U) << words(write);
    ASSERT_EQ(word.back(), '\n');

    std::vector<std::string> original = c.run;
    original.insert(original.end(), {"--log", "--threads"});
    const Outcome expected = phusSim(original, true);
    EXPECT_EQ(expected.status, written.status) << words(original);
    // The house and the hours stay on the command line; the seed, the search
    // and the free rand() are in the word.
    std::vector<std::string> around;
    for (size_t i = 0; i < c.run.size(); ++i) {
      if (c.run[i] == "--seed") {
        ++i;
      } else if (c.run[i] != "--search" && c.run[i] != "--free-rand") {
        around.push_back(c.run[i]);
      }
    }
    for (const std::string& given : {file, word.substr(0, word.size() - 1)}) {
      std::vector<std::string> replay = around;
      replay.insert(replay.end(), {"--choices", given, "--log", "--threads"});
      const Outcome replayed = phusSim(replay, true);
      EXPECT_EQ(replayed.status, expected.status) << words(c.run);
      EXPECT_TRUE(replayed.out == expected.out)
          << words(c.run) << " replayed from " << (given == file ? "its file" : "its word");
    }
    unlink(file.c_str());
  }
}

// From a seed that breaks the house, the shrink prints a run whose first
// violation is no later; its replay line is that run. The candidates run in
// parallel, but which of them wins does not depend on how many jobs run
// them: one job and three come to the same run, word for word.
TEST(ChoicesCliTest, AViolatingSeedShrinksToARunThatStillViolatesNoLater) {
  if (!hasHouse("unlocked")) {
    GTEST_SKIP() << "the broken house 'unlocked' is left out of this build";
  }
  const Outcome original = phusSim({"--broken", "unlocked", "--seed", "3", "--log"}, true);
  ASSERT_EQ(original.status, 1);
  std::smatch first;
  ASSERT_TRUE(
      std::regex_search(original.out, first, std::regex(R"(phus-sim: violation at line (\d+) )")))
      << original.out.substr(original.out.size() - 500);
  const long before = std::stol(first[1]);

  const Outcome shrunk =
      phusSim({"--broken", "unlocked", "--seed", "3", "--shrink", "--jobs", "3"});
  ASSERT_EQ(shrunk.status, 1) << shrunk.out;
  std::smatch said;
  ASSERT_TRUE(std::regex_search(
      shrunk.out, said,
      std::regex(R"(first broke the house at line (\d+); shrunk to line (\d+) in \d+ runs)")))
      << shrunk.out;
  EXPECT_EQ(std::stol(said[1]), before);
  const long after = std::stol(said[2]);
  EXPECT_LE(after, before);
  std::smatch replay;
  ASSERT_TRUE(
      std::regex_search(shrunk.out, replay, std::regex(R"(  replay: (.*--choices c2-\S+.*)\n)")))
      << shrunk.out;
  const Outcome replayed = shell(replay[1].str() + " 2>&1 >/dev/null");
  EXPECT_EQ(replayed.status, 1);
  EXPECT_NE(replayed.out.find("phus-sim: violation at line " + std::to_string(after) + " "),
            std::string::npos)
      << replayed.out;

  // The shrunk run's choices that are not the plainest, in words, in the
  // order of its word; turning any that the fault needs (marked *) back to
  // plain alone makes the violation go away.
  const size_t listAt = shrunk.out.find("of them not the plainest");
  ASSERT_NE(listAt, std::string::npos) << shrunk.out;
  std::vector<bool> needed;
  std::istringstream listed(shrunk.out.substr(shrunk.out.find('\n', listAt) + 1));
  for (std::string line; std::getline(listed, line) && line.rfind("    ", 0) == 0;) {
    needed.push_back(line.rfind("    * ", 0) == 0);
  }
  std::smatch word;
  const std::string replayLine = replay[1].str();
  ASSERT_TRUE(std::regex_search(replayLine, word, std::regex(R"(c2-\S+)")));
  ChoiceRun run;
  ASSERT_EQ(sim::decodeChoiceRun(word[0], &run), "") << word[0];
  std::vector<size_t> notPlain;
  for (size_t i = 0; i < run.choices.size(); ++i) {
    if (run.choices[i].value != 0) {
      notPlain.push_back(i);
    }
  }
  ASSERT_EQ(needed.size(), notPlain.size()) << shrunk.out;
  ASSERT_FALSE(notPlain.empty()) << "a fault that needs no choice at all: " << shrunk.out;
  for (size_t k = 0; k < needed.size(); ++k) {
    if (!needed[k]) {
      continue;
    }
    ChoiceRun plainer = run;
    plainer.choices[notPlain[k]].value = 0;
    const std::string command =
        std::regex_replace(replayLine, std::regex(R"(c2-\S+)"), sim::encodeChoiceRun(plainer));
    const Outcome without = shell(command + " 2>&1 >/dev/null");
    std::smatch at;
    if (std::regex_search(without.out, at, std::regex(R"(phus-sim: violation at line (\d+) )"))) {
      EXPECT_GT(std::stol(at[1]), after)
          << "choice " << k << " (at " << notPlain[k] << ") back at plain: " << command;
    }
  }

  // All but the time it took and the jobs it ran on.
  const auto result = [](const std::string& out) {
    return std::regex_replace(out, std::regex(R"(in \d+ runs, [0-9.]+ s on \d+ jobs?)"), "");
  };
  const Outcome alone = phusSim({"--broken", "unlocked", "--seed", "3", "--shrink", "--jobs", "1"});
  EXPECT_EQ(alone.status, 1);
  EXPECT_EQ(result(alone.out), result(shrunk.out));
}

// A word written before the choices' kinds were kept, by phus-sim of that
// time (a shrunk run of the `if` house), replays the run it wrote out: its
// log byte for byte, its violation where it was.
TEST(ChoicesCliTest, AWordOfTheFirstFormatReplaysItsRun) {
  if (!hasHouse("if")) {
    GTEST_SKIP() << "the broken house 'if' is left out of this build";
  }
  const std::string word =
      "c1-AV0AAQAVAQAEAQMBwT4ACgABAAcAFQMAAwMVAgECFQABAwAFAxUDAAQDNwMCA4I3AgAHAhUCAQIVAg4CAgIAB"
      "AIVAhUCFQIVAgACAhUCFQIVAg4CAAIBAAYB8WwBAQHBPgIVAgAOAwAPAgAPAwAPAgAPAwAJAxUDAAIDHwMBA6kkA"
      "QAHAYtdAQIBwT4CAAICFQIVAgADAhUCFQIAAgIVAjQCAgIBAhUCAQIVAgAGAhUCAAICOAIDAgEDFQMBAxUDAAQDF"
      "QMABQMVAwMDsTICAA0CAwIABQICAgECAgIAAwIDAgAFAgMCAAUCAwIABQIDAgECAwIBAgMCAQIDAgECAgIAAwICA"
      "gECAwIBAgICAQICAgECAgIBAgMCAQIDAgECAgIAAwIDAgECAgIAAwIDAgECAwIBAgMCAAMCAgIBAgMCAQICAgADA"
      "gMCAAMCAgIAAwICAgECAgIBAgMCAAMCAgIAAwIDAgECAgIBAgICAQICAgECAwIBAgICAQIDAgADAgMCAQIDAgECA"
      "gIADQICAgECAgIBAgICAQIDAgECAwIBAgICAQICAgATAgMCAQIDAgAFAgMCAQICAgECAwIAAwICAgECAgIBAgMCA"
      "QIDAgADAgMCAQICAgADAgICAAMCAgIBAgMCAAcCAwIBAgICABECAwIBAgMCAQICAgECAwIBAgICAAMCAgIBAgICA"
      "AMCAwIAAwICAgADAgICAQICAgADAgICAQIDAgECAwIBAgICAAUCAwIBAgMCAAMCAwIBAgMCAAMCAwIBAgMCAQICA"
      "gADAgMCAAMCAwIBAgMCAAMCAwIBAgMCAQICAgECAwIBAgICAQIDAgECAwIBAgICAQICAgADAgICAQIDAgECAwLBP"
      "gEABwE0AQMBwT4DFQMVAhUDFQMAAwMVAxUDAAIDFQMVAgAE";
  const std::vector<std::string> replay = {"--choices", word, "--hours", "0.02",
                                           "--broken",  "if", "--log",   "--threads"};
  const Outcome log = phusSim(replay);
  EXPECT_EQ(log.status, 1);
  EXPECT_EQ(log.out.size(), 8497U);
  EXPECT_EQ(fnv1a(log.out), 0x0236bfadb38d5800ULL);
  const Outcome told = phusSim(replay, true);
  EXPECT_NE(told.out.find("phus-sim: violation at line 73 (byte 2455), ind1: count 11 above"),
            std::string::npos)
      << told.out.substr(0, 400);
}

// The real house breaks no rule, whatever the search chooses; the shrink
// says it found nothing to shrink.
TEST(ChoicesCliTest, TheRealHouseStaysCleanUnderTheSearch) {
  for (const std::vector<std::string>& sweep :
       {std::vector<std::string>{"--search", "--seeds", "200"},
        std::vector<std::string>{"--search", "--free-rand", "--seeds", "200"}}) {
    const Outcome result = phusSim(sweep);
    EXPECT_EQ(result.status, 0) << words(sweep) << "\n" << result.out;
    EXPECT_NE(result.out.find("the search's choices"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("violations     0\n"), std::string::npos) << result.out;
  }
  const Outcome shrink = phusSim({"--shrink", "--seeds", "100", "--hours", "0.5"});
  EXPECT_EQ(shrink.status, 0) << shrink.out;
  EXPECT_NE(shrink.out.find("phus-sim: no violation to shrink in 100 runs of the house real"),
            std::string::npos)
      << shrink.out;
}

// Next to the machine's odds, the search finds the `if` house's fault in
// more runs of an hour: the search's whole point.
TEST(ChoicesCliTest, TheSearchFindsTheIfFaultInMoreRunsThanTheSeeds) {
  if (!hasHouse("if")) {
    GTEST_SKIP() << "the broken house 'if' is left out of this build";
  }
  const auto runsWithViolations = [](const std::vector<std::string>& args) {
    const Outcome result = phusSim(args);
    std::smatch match;
    if (!std::regex_search(result.out, match, std::regex(R"(violations +\d+ in (\d+) runs?)"))) {
      return 0L;
    }
    return std::stol(match[1]);
  };
  const long seeded = runsWithViolations({"--broken", "if", "--seeds", "200"});
  const long searched = runsWithViolations({"--broken", "if", "--search", "--seeds", "200"});
  EXPECT_GT(searched, 2 * seeded) << "seeds: " << seeded << " of 200, search: " << searched;
}

}  // namespace
