// The story of a violation as phus-sim tells it at the terminal: under each
// violation of a broken house's run the lines that led to it, which must be
// the lines of the log that the checker names; and --play, which starts at a
// virtual time and stops at the first violation with its line marked.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/Subprocess.h"

namespace {

using testsupport::Child;
using namespace std::chrono_literals;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs phus-sim with `args`, its standard output and error kept apart.
Outcome phusSim(const std::vector<std::string>& args) {
  const std::string errFile = testing::TempDir() + "story-cli-" + std::to_string(getpid()) + ".err";
  std::string command = "exec '" PHUS_SIM_PATH "'";
  for (const std::string& arg : args) {
    command += " '" + arg + "'";
  }
  Child child = Child::start({"/bin/sh", "-c", command + " 2>'" + errFile + "'"});
  child.closeInput();
  Outcome outcome;
  outcome.status = child.finish(300s);
  outcome.out = child.output();
  std::ifstream in(errFile);
  std::stringstream err;
  err << in.rdbuf();
  outcome.err = err.str();
  (void)std::remove(errFile.c_str());
  return outcome;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

struct Step {
  size_t line;
  std::string what;
};
struct Told {
  size_t line;
  std::string header;  // "line N (byte B), T: message" as printed
  std::vector<Step> story;
};

// The violations of a run's summary, each with the story printed under it.
std::vector<Told> violationsIn(const std::string& summary) {
  static const std::regex header(R"(^  line (\d+) \(byte \d+\)(, \w+)?: .*$)");
  static const std::regex step(R"(^      line (\d+): (.*)$)");
  std::vector<Told> told;
  for (const std::string& line : linesOf(summary)) {
    std::smatch m;
    if (std::regex_match(line, m, header)) {
      told.push_back({std::stoul(m[1]), line, {}});
    } else if (!told.empty() && std::regex_match(line, m, step)) {
      told.back().story.push_back({std::stoul(m[1]), m[2]});
    }
  }
  return told;
}

// The seeds of a sweep's list of runs with violations, in order.
std::vector<std::string> failingSeeds(const std::string& house) {
  const Outcome sweep = phusSim({"--broken", house, "--seeds", "200"});
  std::vector<std::string> seeds;
  static const std::regex failed(R"(^  seed (\d+): \d+ violations?, first at )");
  for (const std::string& line : linesOf(sweep.out)) {
    std::smatch m;
    if (std::regex_search(line, m, failed)) {
      seeds.push_back(m[1]);
    }
  }
  return seeds;
}

// What a step says, and the text its line of the log must hold: a step that
// says a car was taken out points at that count line, and so on.
struct StepShape {
  std::regex says;
  std::string logHas;  // "$1" stands for the number the step names
};

const std::vector<StepShape>& stepShapes() {
  static const std::vector<StepShape> shapes = {
      {std::regex(R"(finds the house full and begins to wait)"), "P-hus fuld indk"},
      {std::regex(R"(takes a car out: (\d+) cars?)"), "Bil koert ud nu - der er nu $1"},
      {std::regex(R"(takes the free place: (\d+) cars?)"), "Bil koert ind nu - der er nu $1"},
      {std::regex(R"(without testing the count again: (\d+) cars?)"), "der er nu $1"},
      {std::regex(R"(begins to drive out)"), "Start paa bil koerer ud"},
      {std::regex(R"(begins to drive in)"), "Start paa bil koerer ind"},
      {std::regex(R"(takes the mutex: the house says biler= (\d+))"), "Critical section biler= $1"},
      {std::regex(R"(writes the count (\d+))"), "der er nu $1"},
      {std::regex(R"(begins the drive-out count line)"), "Bil koert ud nu"},
      {std::regex(R"(begins the drive-in count line)"), "Bil koert ind nu"},
      {std::regex(R"(begins the critical-section line)"), "Critical section"},
  };
  return shapes;
}

// Every story of `house`'s run of `seed` against the run's own log: each
// step is written by the thread it names, on a line that shows what the step
// says; the story ends at the violating line; and every line that the
// violation's message names is a step of its story.
void checkStories(const std::string& house, const std::string& seed, std::vector<Told>* out) {
  const Outcome summary = phusSim({"--broken", house, "--seed", seed});
  EXPECT_EQ(summary.status, 1) << summary.out;
  const Outcome log = phusSim({"--broken", house, "--seed", seed, "--log", "--threads"});
  const std::vector<std::string> logLines = linesOf(log.out);
  *out = violationsIn(summary.out);
  const std::vector<Told>& told = *out;
  EXPECT_FALSE(told.empty()) << summary.out;
  static const std::regex named(R"(line (\d+))");
  static const std::regex prefix(R"(^\[([a-z0-9+]+)\] )");
  for (const Told& v : told) {
    if (v.story.empty()) {
      continue;
    }
    std::string where = house;
    where += " seed " + seed + ", ";
    where += v.header;
    EXPECT_EQ(v.story.back().line, v.line) << where;
    const std::string message = v.header.substr(v.header.find(": ") + 2);
    for (auto m = std::sregex_iterator(message.begin(), message.end(), named);
         m != std::sregex_iterator(); ++m) {
      const size_t line = std::stoul((*m)[1]);
      bool isTold = false;
      for (const Step& s : v.story) {
        isTold = isTold || s.line == line;
      }
      EXPECT_TRUE(isTold) << where << ": line " << line << " is named but not told";
    }
    for (const Step& s : v.story) {
      ASSERT_GE(s.line, 1U) << where;
      ASSERT_LE(s.line, logLines.size()) << where;
      const std::string& logLine = logLines[s.line - 1];
      std::smatch writers;
      ASSERT_TRUE(std::regex_search(logLine, writers, prefix)) << logLine;
      const std::string thread = s.what.substr(0, s.what.find(' '));
      EXPECT_NE(("+" + writers[1].str() + "+").find("+" + thread + "+"), std::string::npos)
          << where << ": step \"" << s.what << "\" names " << thread << ", but line " << s.line
          << " is " << logLine;
      // The line as its writer wrote it: the opening and closing lines
      // that another thread may put between its pieces taken out, and the
      // rest of it, which then goes on on the next line, put back.
      static const std::regex between(
          R"(Slut paa bil koerer (ind|ud)|Start paa bil koerer ud|Start paa bil koerer ind(?! - ))");
      std::string whole = std::regex_replace(logLine.substr(writers.length()), between, "");
      if (s.line < logLines.size()) {
        whole += std::regex_replace(logLines[s.line], prefix, "");
      }
      for (const StepShape& shape : stepShapes()) {
        std::smatch said;
        if (std::regex_search(s.what, said, shape.says)) {
          const std::string wanted = said.format(shape.logHas);
          EXPECT_TRUE(logLine.find(wanted) != std::string::npos ||
                      whole.find(wanted) != std::string::npos)
              << where << ": step \"" << s.what << "\" points at line " << s.line << ": "
              << logLine;
        }
      }
    }
  }
}

// Whether `story` holds steps that say each of `phrases`, in that order.
bool tellsInOrder(const std::vector<Step>& story, const std::vector<std::string>& phrases) {
  size_t next = 0;
  for (const Step& s : story) {
    if (next < phrases.size() && s.what.find(phrases[next]) != std::string::npos) {
      ++next;
    }
  }
  return next == phrases.size();
}

TEST(StoryCliTest, EachBrokenHouseTellsTheLinesThatMadeItsFault) {
  struct Case {
    std::string house;
    std::vector<std::string> phrases;  // the story one violation of a run tells
  };
  const Case cases[] = {
      {"if",
       {"finds the house full and begins to wait", "takes a car out", "takes the free place",
        "takes it too, without testing the count again"}},
      {"unlocked",
       {"begins to drive out and lowers the count without owning the mutex",
        "takes the mutex: the house says biler="}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> seeds = failingSeeds(c.house);
    ASSERT_FALSE(seeds.empty()) << c.house;
    // The first few seeds that fail are enough: each one's stories are
    // checked whole, and one of them tells the house's own fault.
    bool toldTheFault = false;
    for (size_t i = 0; i < seeds.size() && i < 3; ++i) {
      std::vector<Told> told;
      checkStories(c.house, seeds[i], &told);
      for (const Told& v : told) {
        toldTheFault = toldTheFault || tellsInOrder(v.story, c.phrases);
      }
    }
    EXPECT_TRUE(toldTheFault) << c.house << ": no violation of seeds " << seeds[0]
                              << "... tells its fault";
  }
}

TEST(StoryCliTest, PlayStopsAtTheFirstViolationWithItsLineMarked) {
  const std::vector<std::string> seeds = failingSeeds("if");
  ASSERT_FALSE(seeds.empty());
  const std::string& seed = seeds.front();
  const std::vector<Told> told = violationsIn(phusSim({"--broken", "if", "--seed", seed}).out);
  ASSERT_FALSE(told.empty());
  const size_t violating = told.front().line;
  const std::vector<std::string> log =
      linesOf(phusSim({"--broken", "if", "--seed", seed, "--log"}).out);
  ASSERT_GE(log.size(), violating);

  const Outcome whole = phusSim(
      {"--broken", "if", "--seed", seed, "--play", "--speed", "1000000000", "--stop-at-violation"});
  EXPECT_EQ(whole.status, 1) << whole.err;
  const std::vector<std::string> shown = linesOf(whole.out);
  // It stops at the violating line: the run goes no further.
  ASSERT_GE(shown.size(), violating) << whole.err;
  EXPECT_LT(shown.size(), violating + 3) << whole.err;
  EXPECT_EQ(whole.out.find("Vent paa exit"), std::string::npos);
  EXPECT_NE(whole.err.find("--> " + std::to_string(violating) + ": " + log[violating - 1] + "\n"),
            std::string::npos)
      << whole.err;
  for (const Step& s : told.front().story) {
    EXPECT_NE(whole.err.find("    line " + std::to_string(s.line) + ": " + s.what + "\n"),
              std::string::npos)
        << whole.err;
  }

  // From a minute before the violation: the lines before it are skipped, and
  // the line it begins at is said, so the numbers are the log's own.
  const std::smatch at = [&] {
    std::smatch m;
    static const std::regex stoppedAt(R"(stopped at the first violation, at (\d+):(\d\d):)");
    EXPECT_TRUE(std::regex_search(whole.err, m, stoppedAt)) << whole.err;
    return m;
  }();
  ASSERT_EQ(at.size(), 3U);
  const int minute = std::stoi(at[1]) * 60 + std::stoi(at[2]);
  ASSERT_GT(minute, 0);
  const std::string from = std::to_string(minute - 1) + ":00";
  const Outcome later = phusSim({"--broken", "if", "--seed", seed, "--play", "--speed",
                                 "1000000000", "--stop-at-violation", "--from", from});
  EXPECT_EQ(later.status, 1) << later.err;
  std::smatch began;
  ASSERT_TRUE(std::regex_search(later.err, began, std::regex(R"(, line (\d+) of the log\n)")))
      << later.err;
  const size_t first = std::stoul(began[1]);
  ASSERT_GT(first, 1U);
  const std::vector<std::string> tail = linesOf(later.out);
  ASSERT_FALSE(tail.empty()) << later.err;
  EXPECT_EQ(tail.front(), log[first - 1]);
  EXPECT_EQ(first + tail.size() - 1, shown.size());
  EXPECT_NE(later.err.find("--> " + std::to_string(violating) + ": "), std::string::npos)
      << later.err;
}

TEST(StoryCliTest, FromAndStopGoWithPlayAndATimeInTheRun) {
  struct Case {
    std::vector<std::string> args;
    std::string said;
  };
  const Case cases[] = {
      {{"--seed", "1", "--from", "1:00"}, "--from goes with --play"},
      {{"--seed", "1", "--stop-at-violation"}, "--stop-at-violation goes with --play"},
      {{"--seed", "1", "--play", "--from", "1:60"}, "--from wants a virtual time"},
      {{"--seed", "1", "--play", "--from", "1::00"}, "--from wants a virtual time"},
      {{"--seed", "1", "--play", "--from", "-5"}, "--from wants a virtual time"},
      {{"--seed", "1", "--play", "--from", "1:00:00:00"}, "--from wants a virtual time"},
      {{"--seed", "1", "--play", "--hours", "0.5", "--from", "31:00"}, "--from is past the stop"},
  };
  for (const Case& c : cases) {
    const Outcome r = phusSim(c.args);
    EXPECT_EQ(r.status, 2) << c.said << "\n" << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
  // A time past the run's end, with the run's own stop just before it.
  const Outcome late = phusSim(
      {"--seed", "1", "--play", "--speed", "1000000000", "--hours", "0.01", "--from", "36"});
  EXPECT_EQ(late.status, 0) << late.err;
  EXPECT_NE(late.err.find("from 0:00:36.000, line "), std::string::npos) << late.err;
}

}  // namespace
