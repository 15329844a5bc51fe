// The picture behind the page of --html: the house's state after each line
// of the log, and each thread's phases, against what the program did. A
// scenario with its moments on the virtual clock, then the whole program for
// an hour, where the rules of the house say who must own the mutex and who
// must be polling.
#include <algorithm>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checker/LogChecker.h"
#include "driver/Driver.h"
#include "parking/PHus.h"
#include "platform/Clock.h"
#include "platform/Thread.h"
#include "sim/run/Analysis.h"
#include "sim/run/Picture.h"
#include "sim/run/ProgramMachine.h"
#include "sim/run/Runs.h"
#include "tests/checker/LogText.h"
#include "tests/sim/TimedCars.h"

namespace {

using sim::LanePhase;

struct Pictured {
  sim::RunResult run;
  logcheck::CheckReport report;
  sim::RunPicture picture;
};

Pictured picture(const sim::RunConfig& config, const std::function<int()>& body, bool wholeRun) {
  Pictured p;
  p.run = sim::runIsolated(config, body);
  logcheck::CheckOptions options;
  options.wholeRun = wholeRun;
  options.pladser = wholeRun ? 10 : 1;
  options.recordEvents = true;
  p.report = logcheck::checkPieces(p.run.pieces, options);
  p.picture = sim::pictureRun(p.run, p.report);
  return p;
}

using simtest::driveInAt100;
using simtest::driveOutAt505;

// A house of one place, full; a drive-in waits from 100 ms until a drive-out
// frees the place at 505 ms. Threads: 0 main, 1 the drive-in, 2 the drive-out.
int oneWaitForTheLastPlace() {
  PHus house(1);
  house.bilKoererInd();
  platform::ThreadHandle threads[] = {platform::startThread(&driveInAt100, &house, 0, nullptr),
                                      platform::startThread(&driveOutAt505, &house, 0, nullptr)};
  for (auto* thread : threads) {
    platform::waitForThread(thread, platform::INFINITE);
    platform::closeThread(thread);
  }
  return 0;
}

// A drive-out that writes its lines without ever taking the mutex, at 200 ms,
// while the house holds one car: thread 1.
uint32_t driveOutUnguardedAt200(void* /*house*/) {
  platform::sleepMs(200);
  std::cout << "Start paa bil koerer ud\n";
  std::cout << "Bil koert ud nu - der er nu 0 biler\n";
  std::cout << "P-hus tomt\n";
  std::cout << "Slut paa bil koerer ud\n";
  platform::sleepMs(3000);
  return 0;
}

int oneUnguardedDriveOut() {
  PHus house(2);
  house.bilKoererInd();
  platform::ThreadHandle thread =
      platform::startThread(&driveOutUnguardedAt200, &house, 0, nullptr);
  platform::waitForThread(thread, platform::INFINITE);
  platform::closeThread(thread);
  return 0;
}

size_t lineOf(const sim::RunPicture& p, const std::string& text, size_t from = 0) {
  for (size_t i = from; i < p.lines.size(); ++i) {
    if (p.lines[i] == text) {
      return i;
    }
  }
  ADD_FAILURE() << "no line '" << text << "'";
  return p.lines.size() - 1;
}

TEST(PictureTest, AWaitIsPollingBetweenItsLinesAndTheMutexGoesWithTheCount) {
  sim::RunConfig config;
  config.tracePhases = true;
  config.timeLimitMs = 60000;
  const Pictured p = picture(config, oneWaitForTheLastPlace, false);
  ASSERT_TRUE(p.run.ended()) << p.run.endDescription();
  ASSERT_TRUE(p.report.ok()) << p.report.describe();
  const sim::RunPicture& pic = p.picture;
  ASSERT_EQ(pic.lines.size(), pic.states.size());

  const size_t wait = lineOf(pic, "P-hus fuld indk\xF8rsel venter");
  const size_t out = lineOf(pic, "Start paa bil koerer ud");
  const size_t outCount = lineOf(pic, "Bil koert ud nu - der er nu 0 biler");
  const size_t inCount = lineOf(pic, "Bil koert ind nu - der er nu 1 biler", wait);
  struct Expected {
    size_t line;
    uint64_t atMs;
    int32_t biler;
    int owner;
    uint32_t pollers;
    uint32_t pausers;
    bool fuld;
    bool tomt;
  };
  const Expected expected[] = {
      // It writes its waiting line while it still owns the mutex, with the
      // drive-out asleep until 505 ms...
      {wait, 100, 1, 1, 0, 1U << 2U, true, false},
      // ...and polls, without it, when the drive-out comes.
      {out, 505, 1, -1, 1U << 1U, 0, true, false},
      // The drive-out clears fuld after its count line, before it lets go.
      {outCount, 505, 0, 2, 1U << 1U, 0, true, false},
      // Its next poll finds the place and it takes the mutex again; tomt,
      // set by the drive-out, is cleared after this line.
      {inCount, 510, 1, 1, 0, 0, false, true},
  };
  for (const Expected& e : expected) {
    const sim::LineState& s = pic.states[e.line];
    EXPECT_EQ(s.atMs, e.atMs) << pic.lines[e.line];
    EXPECT_EQ(s.biler, e.biler) << pic.lines[e.line];
    EXPECT_EQ(s.owner, e.owner) << pic.lines[e.line];
    EXPECT_EQ(s.pollers, e.pollers) << pic.lines[e.line];
    EXPECT_EQ(s.pausers, e.pausers) << pic.lines[e.line];
    EXPECT_EQ(s.waiters, 0U) << pic.lines[e.line];
    EXPECT_EQ(s.fuld, e.fuld) << pic.lines[e.line];
    EXPECT_EQ(s.tomt, e.tomt) << pic.lines[e.line];
  }

  ASSERT_GE(pic.lanes.size(), 3U);
  std::vector<sim::PhaseSpan> polls;
  for (const sim::PhaseSpan& span : pic.lanes[1]) {
    if (span.phase == LanePhase::kPolling) {
      polls.push_back(span);
    }
  }
  ASSERT_EQ(polls.size(), 1U);
  EXPECT_EQ(polls[0].fromMs, 100U);
  EXPECT_EQ(polls[0].toMs, 510U);
  EXPECT_EQ(polls[0].polls, 41U);  // sleeps begun at 100, 110, ..., 500; at 510 the place is free
  // The drive-out never waits, and owns the mutex once, at 505 ms.
  int owned = 0;
  for (const sim::PhaseSpan& span : pic.lanes[2]) {
    EXPECT_NE(span.phase, LanePhase::kPolling);
    if (span.phase == LanePhase::kOwns) {
      ++owned;
      EXPECT_EQ(span.fromMs, 505U);
    }
  }
  EXPECT_EQ(owned, 1);
}

// The count line of a thread that does not own the mutex marks the thread
// at that line and in its lane; the other lines and threads stay unmarked.
TEST(PictureTest, ACountChangedWithoutTheMutexIsMarkedAtItsLineAndInItsLane) {
  sim::RunConfig config;
  config.tracePhases = true;
  config.timeLimitMs = 60000;
  const Pictured p = picture(config, oneUnguardedDriveOut, false);
  ASSERT_TRUE(p.run.ended()) << p.run.endDescription();
  const sim::RunPicture& pic = p.picture;
  const size_t count = lineOf(pic, "Bil koert ud nu - der er nu 0 biler");
  for (size_t i = 0; i < pic.states.size(); ++i) {
    EXPECT_EQ(pic.states[i].unguarded, i == count ? 1U << 1U : 0U) << "line " << i + 1;
  }
  EXPECT_EQ(pic.states[count].owner, -1);
  ASSERT_GE(pic.lanes.size(), 2U);
  std::vector<sim::PhaseSpan> marked;
  for (const sim::PhaseSpan& span : pic.lanes[1]) {
    if (span.phase == LanePhase::kUnguarded) {
      marked.push_back(span);
    }
  }
  // From the count line to the pause that follows it, on both axes.
  ASSERT_EQ(marked.size(), 1U);
  EXPECT_EQ(marked[0].fromMs, 200U);
  EXPECT_EQ(marked[0].toMs, 200U);
  EXPECT_EQ(marked[0].fromLine, count);
  EXPECT_EQ(marked[0].toLine, count + 3);
  for (const sim::PhaseSpan& span : pic.lanes[0]) {
    EXPECT_NE(span.phase, LanePhase::kUnguarded);
  }
}

// A drive-out that lowered the count without the mutex began its count line,
// and a drive-in's whole operation came between its pieces: the page shows
// the count of the line begun last, and the checker judges the lines after
// the fault by the same count, so that the drive-in that then waits in the
// full house is no fault beside a page that says full.
TEST(PictureTest, AfterAFaultThePageAndTheCheckerCountTheSameCars) {
  constexpr int kUd = 1, kIn1 = 2, kIn2 = 3;
  using namespace logtext;
  const Script s = Script()
                       .say(0, kCreate)
                       .driveIn(kIn1, 0, 2)
                       .driveIn(kIn1, 1, 2)
                       .say(kUd, kOpenOut)
                       .say(kUd, kCountOutHead)
                       .say(kIn2, kOpenIn)
                       .critical(kIn2, 1, 2)
                       .countIn(kIn2, 2)
                       .say(kIn2, kFull)
                       .say(kIn2, kCloseIn)
                       .say(kUd, "1")
                       .say(kUd, " biler\n")
                       .say(kUd, kCloseOut)
                       .say(kIn1, kOpenIn)
                       .critical(kIn1, 2, 2)
                       .say(kIn1, kFullWait)
                       .say(kIn1, kFullWait);
  sim::RunResult run;
  run.pieces = s.pieces();
  for (size_t i = 0; i < run.pieces.size(); ++i) {
    run.pieceTimesMs.push_back(i);
  }
  logcheck::CheckOptions options = house(2);
  options.recordEvents = true;
  const logcheck::CheckReport report = logcheck::checkPieces(run.pieces, options);
  ASSERT_EQ(report.totalViolations, 1U) << report.describe();
  EXPECT_NE(report.violations[0].what.find("between the pieces of ud's line"), std::string::npos)
      << report.describe();
  const sim::RunPicture pic = sim::pictureRun(run, report);
  size_t waits = 0;
  for (size_t i = 0; i < pic.lines.size(); ++i) {
    if (pic.lines[i].find("rsel venter") != std::string::npos) {
      ++waits;
      EXPECT_EQ(pic.states[i].biler, 2) << "line " << i + 1;
    }
  }
  EXPECT_EQ(waits, 2U);
  EXPECT_EQ(report.stats.finalBiler, 2);
}

TEST(PictureTest, AnHourOfTheProgramKeepsTheRulesOfTheHouse) {
  sim::RunConfig config = sim::programConfig(7, 1.0);
  config.tracePhases = true;
  const Pictured p = picture(
      config, [] { return phusMain(); }, true);
  ASSERT_TRUE(p.report.ok()) << p.report.describe();
  const sim::RunPicture& pic = p.picture;
  ASSERT_EQ(pic.lines.size(), pic.states.size());
  ASSERT_GT(pic.lines.size(), 5000U);

  // The bytes of the lines are the log's.
  std::string joined;
  for (const std::string& line : pic.lines) {
    joined += line + "\n";
  }
  EXPECT_TRUE(joined == p.run.log());

  const std::regex count(R"(Bil koert (ind|ud) nu - der er nu (\d+) biler)");
  size_t counts = 0, waits = 0;
  for (size_t i = 0; i < pic.lines.size(); ++i) {
    const sim::LineState& s = pic.states[i];
    const uint32_t writers = s.writers;
    const bool oneWriter = writers != 0 && (writers & (writers - 1)) == 0;
    if (!oneWriter) {
      continue;
    }
    const int writer = __builtin_ctz(writers);
    // The real house changes its count under the mutex only.
    EXPECT_EQ(s.unguarded, 0U) << "line " << i + 1 << ": " << pic.lines[i];
    // With the mutex free, the flags agree with the count.
    if (s.owner < 0) {
      EXPECT_EQ(s.fuld, s.biler == 10) << "line " << i + 1 << ": " << pic.lines[i];
      EXPECT_EQ(s.tomt, s.biler == 0) << "line " << i + 1 << ": " << pic.lines[i];
    }
    std::smatch m;
    if (std::regex_match(pic.lines[i], m, count)) {
      // A count changes only under the mutex, and the line shows it.
      ++counts;
      EXPECT_EQ(s.owner, writer) << "line " << i + 1 << ": " << pic.lines[i];
      EXPECT_EQ(std::to_string(s.biler), m[2].str()) << "line " << i + 1;
      EXPECT_EQ(s.pollers & (1U << static_cast<unsigned>(writer)), 0U) << "line " << i + 1;
    } else if (pic.lines[i].find("rsel venter") != std::string::npos) {
      // The waiter lets go and polls until another thread's count line
      // frees a place (or empties the house), and that line finds it still
      // polling: the flag it polls changes after the line.
      const uint32_t bit = 1U << static_cast<unsigned>(writer);
      for (size_t j = i + 1; j < pic.lines.size() && pic.lines[j] != "Vent paa exit"; ++j) {
        const sim::LineState& later = pic.states[j];
        if ((later.writers & bit) != 0) {
          break;
        }
        EXPECT_NE(later.pollers & bit, 0U) << "line " << j + 1 << " after the wait at " << i + 1;
        EXPECT_NE(later.owner, writer) << "line " << j + 1;
        if (std::regex_match(pic.lines[j], count)) {
          ++waits;
          break;
        }
      }
    }
  }
  EXPECT_GT(counts, 1000U);
  EXPECT_GT(waits, 5U);

  // A thread listed as waiting for the mutex at a line has a wait in its
  // lane around the line's moment, and is not its owner.
  size_t waiting = 0;
  for (size_t i = 0; i < pic.states.size(); ++i) {
    const sim::LineState& s = pic.states[i];
    for (size_t t = 0; t < pic.lanes.size() && t < 32; ++t) {
      if ((s.waiters & (1U << t)) == 0) {
        continue;
      }
      ++waiting;
      EXPECT_NE(s.owner, static_cast<int>(t)) << "line " << i + 1;
      EXPECT_TRUE(std::any_of(pic.lanes[t].begin(), pic.lanes[t].end(),
                              [&](const sim::PhaseSpan& span) {
                                return span.phase == LanePhase::kMutexWait &&
                                       span.fromMs <= s.atMs && s.atMs <= span.toMs;
                              }))
          << "thread " << t << " at line " << i + 1;
    }
  }
  EXPECT_GT(waiting, 0U);

  // Each lane is a sequence of spans, one after the other, and a polling
  // span lasts at least its polls.
  for (size_t t = 0; t < pic.lanes.size(); ++t) {
    uint64_t previousEnd = 0;
    for (const sim::PhaseSpan& span : pic.lanes[t]) {
      EXPECT_LE(previousEnd, span.fromMs) << "thread " << t;
      EXPECT_LE(span.fromMs, span.toMs) << "thread " << t;
      if (span.phase == LanePhase::kPolling) {
        EXPECT_GE(span.toMs - span.fromMs, uint64_t{10} * (span.polls - 1)) << "thread " << t;
        EXPECT_GE(span.polls, 1U) << "thread " << t;
      }
      previousEnd = span.toMs;
    }
  }
}

// The setting travels to the pool's zygote with the rest of the run's
// settings, and the phases come back through the record: a run drawn from the
// pool is the run drawn alone, phase for phase.
TEST(PictureTest, APoolsRunCarriesThePhasesOfTheRunAlone) {
  sim::RunPool pool([] { return phusMain(); });
  sim::RunConfig config = sim::programConfig(7, 0.1);
  config.tracePhases = true;
  const sim::RunResult alone = sim::runIsolated(config, [] { return phusMain(); });
  const sim::RunResult pooled = pool.run(config);
  ASSERT_TRUE(pooled.ended()) << pooled.endDescription();
  EXPECT_TRUE(pooled.log() == alone.log());
  EXPECT_EQ(pooled.pieceTimesMs, alone.pieceTimesMs);
  ASSERT_GT(alone.phases.size(), 100U);
  ASSERT_EQ(pooled.phases.size(), alone.phases.size());
  for (size_t i = 0; i < alone.phases.size(); ++i) {
    const sim::PhaseEvent& a = alone.phases[i];
    const sim::PhaseEvent& b = pooled.phases[i];
    EXPECT_TRUE(a.thread == b.thread && a.atMs == b.atMs && a.kind == b.kind &&
                a.argument == b.argument && a.piecesBefore == b.piecesBefore)
        << "phase " << i;
  }
  // Without the setting the record has no phases at all.
  config.tracePhases = false;
  EXPECT_TRUE(pool.run(config).phases.empty());
}

}  // namespace
