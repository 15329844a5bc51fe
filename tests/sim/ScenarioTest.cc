// The edge cases of the house and of the driver as simulated scenarios: the
// real house, car threads and driver on the simulated platform, with the
// moments that matter placed on the virtual clock. Every log is also put
// through the checker.
#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checker/LogChecker.h"
#include "driver/Driver.h"
#include "parking/IndkoerselThread.h"
#include "parking/PHus.h"
#include "parking/UdkoerselThread.h"
#include "platform/Clock.h"
#include "platform/Thread.h"
#include "sim/kernel/Scheduler.h"
#include "sim/run/Analysis.h"
#include "sim/run/Runs.h"

namespace {

using platform::INFINITE;

const std::string kCritical0 = "Start paa bil koerer ind - Critical section biler= ";
const std::string kFuldVenter = "P-hus fuld indk\xF8rsel venter";
const std::string kTomtVenter = "P-hus tomt udk\xF8rsel venter";

uint64_t now() { return sim::Scheduler::active()->nowMs(); }

sim::RunResult runHouse(const std::function<int()>& body, uint64_t seed = 1) {
  sim::RunConfig config;
  config.seed = seed;
  config.timeLimitMs = uint64_t{3600} * 1000;
  return sim::runIsolated(config, body);
}

// The lines one simulated thread wrote, in order. A thread's own pieces always
// join into whole lines, whatever other threads wrote between them.
std::vector<std::string> linesOf(const sim::RunResult& result, int writer) {
  std::string text;
  for (const logcheck::Piece& piece : result.pieces) {
    if (piece.writer == writer) {
      text += piece.text;
    }
  }
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// The virtual time at which `writer` completed the line `text`, the n-th such.
uint64_t timeOfLine(const sim::RunResult& result, int writer, const std::string& text,
                    int nth = 1) {
  std::string line;
  for (size_t i = 0; i < result.pieces.size(); ++i) {
    const logcheck::Piece& piece = result.pieces[i];
    if (piece.writer != writer) {
      continue;
    }
    for (char c : piece.text) {
      if (c != '\n') {
        line += c;
      } else if (line == text && --nth == 0) {
        return result.pieceTimesMs[i];
      } else {
        line.clear();
      }
    }
  }
  return sim::kNever;
}

logcheck::CheckReport checkHouse(const sim::RunResult& result, int32_t pladser) {
  logcheck::CheckOptions options;
  options.wholeRun = false;
  options.pladser = pladser;
  return logcheck::checkPieces(result.pieces, options);
}

// A simulated thread that runs `count` operations on the house, one after the
// other, from `atMs` on.
struct Driver {
  PHus* house = nullptr;
  bool in = false;
  uint32_t atMs = 0;
  int count = 1;
  platform::ThreadHandle handle = nullptr;

  void start() {
    handle = platform::startThread(
        [](void* raw) -> uint32_t {
          auto* self = static_cast<Driver*>(raw);
          platform::sleepMs(self->atMs);
          for (int i = 0; i < self->count; ++i) {
            self->in ? self->house->bilKoererInd() : self->house->bilKoererUd();
          }
          return 0;
        },
        this, 0, nullptr);
  }
  void join() {
    platform::waitForThread(handle, INFINITE);
    platform::closeThread(handle);
  }
};

TEST(SimHouseScenarioTest, FillsToTenAndADriveInIntoTheFullHouseWaitsForADriveOut) {
  const sim::RunResult result = runHouse([] {
    PHus house(10);
    Driver in{&house, true, 0, 11};   // thread 1
    Driver out{&house, false, 5000};  // thread 2
    in.start();
    out.start();
    in.join();
    out.join();
    return 0;
  });
  ASSERT_TRUE(result.ended()) << result.endDescription();
  const std::vector<std::string> lines = linesOf(result, 1);
  // Ten drive-ins of four lines, "P-hus fuld" after the tenth, six for the last.
  ASSERT_EQ(lines.size(), 47U);
  const std::vector<std::string> tail(lines.end() - 11, lines.end());
  const std::vector<std::string> expected = {
      "Start paa bil koerer ind",
      kCritical0 + "9 pladser 10",
      "Bil koert ind nu - der er nu 10 biler",
      "P-hus fuld",
      "Slut paa bil koerer ind",
      "Start paa bil koerer ind",
      kCritical0 + "10 pladser 10",
      kFuldVenter,
      "Bil koert ind nu - der er nu 10 biler",  // no second critical-section line
      "P-hus fuld",
      "Slut paa bil koerer ind",
  };
  EXPECT_EQ(tail, expected);
  EXPECT_EQ(lines[1], kCritical0 + "0 pladser 10");
  // The waiting car looks every 10 ms, so it gets the place at the first look
  // after the drive-out at 5000.
  EXPECT_EQ(timeOfLine(result, 1, "Bil koert ind nu - der er nu 10 biler", 2), 5010U);
  const logcheck::CheckReport report = checkHouse(result, 10);
  EXPECT_TRUE(report.ok()) << report.describe();
}

TEST(SimHouseScenarioTest, FirstDriveOutWaitsForTheFirstDriveIn) {
  const sim::RunResult result = runHouse([] {
    PHus house(10);
    Driver out{&house, false, 0};   // thread 1
    Driver in{&house, true, 1234};  // thread 2
    out.start();
    in.start();
    out.join();
    in.join();
    return 0;
  });
  ASSERT_TRUE(result.ended()) << result.endDescription();
  const std::vector<std::string> expected = {"Start paa bil koerer ud", kTomtVenter,
                                             "Bil koert ud nu - der er nu 0 biler", "P-hus tomt",
                                             "Slut paa bil koerer ud"};
  EXPECT_EQ(linesOf(result, 1), expected);
  EXPECT_EQ(timeOfLine(result, 1, "Bil koert ud nu - der er nu 0 biler"), 1240U);
  const logcheck::CheckReport report = checkHouse(result, 10);
  EXPECT_TRUE(report.ok()) << report.describe();
}

TEST(SimHouseScenarioTest, TwoDriveInsRaceForTheLastPlace) {
  // A house of two, full at 0; two drive-ins wait from 100, and one place
  // comes free at 505. Both look again at 510, at the same instant.
  const auto body = [] {
    PHus house(2);
    house.bilKoererInd();
    house.bilKoererInd();
    Driver first{&house, true, 100};   // thread 1
    Driver second{&house, true, 100};  // thread 2
    Driver out{&house, false, 505};    // thread 3
    first.start();
    second.start();
    out.start();
    platform::sleepMs(2000);
    house.stop();  // the loser gives up
    first.join();
    second.join();
    out.join();
    return 0;
  };
  std::set<int> winners;
  bool loserLookedAgain = false;
  for (uint64_t seed = 1; seed <= 30; ++seed) {
    const sim::RunResult result = runHouse(body, seed);
    ASSERT_TRUE(result.ended()) << "seed " << seed << ": " << result.endDescription();
    const logcheck::CheckReport report = checkHouse(result, 2);
    EXPECT_TRUE(report.ok()) << "seed " << seed << "\n" << report.describe();
    int winner = 0;
    for (int writer : {1, 2}) {
      const std::vector<std::string> lines = linesOf(result, writer);
      const long waits = std::count(lines.begin(), lines.end(), kFuldVenter);
      if (timeOfLine(result, writer, "Bil koert ind nu - der er nu 2 biler") == 510U) {
        EXPECT_EQ(winner, 0) << "seed " << seed << ": both got the last place";
        winner = writer;
        EXPECT_EQ(waits, 1) << "seed " << seed;
        EXPECT_EQ(lines.back(), "Slut paa bil koerer ind") << "seed " << seed;
      } else {
        // The loser waits on until the stop and ends without a closing line.
        EXPECT_NE(lines.back(), "Slut paa bil koerer ind") << "seed " << seed;
        EXPECT_EQ(lines.back(), kFuldVenter) << "seed " << seed;
        loserLookedAgain |= waits == 2;
      }
    }
    EXPECT_NE(winner, 0) << "seed " << seed << ": nobody got the place at 510";
    winners.insert(winner);
  }
  EXPECT_EQ(winners.size(), 2U) << "the same thread won in every seed";
  EXPECT_TRUE(loserLookedAgain) << "no seed had the loser test again under the mutex";
}

TEST(SimHouseScenarioTest, StopCutsAWaitShortAfterOnePause) {
  // Thread 2 waits in a full house from 1 ms on; the house is stopped at 1000.
  // It looks every 10 ms (11, 21, ...), so the wait ends at the first look
  // after the stop, 1001, without a closing line and without
  // a car; a drive-out after the stop still completes.
  const sim::RunResult result = runHouse([] {
    PHus house(1);
    Driver filler{&house, true, 0};   // thread 1
    Driver waiting{&house, true, 1};  // thread 2
    Driver out{&house, false, 1500};  // thread 3
    filler.start();
    waiting.start();
    out.start();
    platform::sleepMs(1000);
    house.stop();
    waiting.join();
    const uint64_t joinedAt = now();
    filler.join();
    out.join();
    return static_cast<int>(joinedAt);
  });
  ASSERT_TRUE(result.ended()) << result.endDescription();
  EXPECT_EQ(result.exitCode, 1001);
  const std::vector<std::string> waited = {"Start paa bil koerer ind", kCritical0 + "1 pladser 1",
                                           kFuldVenter};
  EXPECT_EQ(linesOf(result, 2), waited);
  const std::vector<std::string> out = {"Start paa bil koerer ud",
                                        "Bil koert ud nu - der er nu 0 biler", "P-hus tomt",
                                        "Slut paa bil koerer ud"};
  EXPECT_EQ(linesOf(result, 3), out);
  const logcheck::CheckReport report = checkHouse(result, 1);
  EXPECT_TRUE(report.ok()) << report.describe();
  EXPECT_EQ(report.stats.unfinishedIn, 1U);
}

TEST(SimHouseScenarioTest, CarThreadStoppedBeforeItStartsNeverTouchesTheHouse) {
  const sim::RunResult result = runHouse([] {
    PHus house(10);
    IndkoerselThread in(&house);
    UdkoerselThread out(&house);
    in.stop();
    out.stop();
    in.start();
    out.start();
    in.join(INFINITE);
    out.join(INFINITE);
    return static_cast<int>(now());
  });
  ASSERT_TRUE(result.ended()) << result.endDescription();
  EXPECT_EQ(result.exitCode, 0);  // joined at once
  EXPECT_EQ(result.log(),
            "CreateMutex '_QelMutexMonitor_PHUS_1'\nMutex '_QelMutexMonitor_PHUS_1' Closed\n");
}

// --- The whole program --------------------------------------------------------

sim::RunResult runProgram(uint64_t seed, std::vector<sim::ScriptedInput> input) {
  sim::RunConfig config;
  config.seed = seed;
  config.input = std::move(input);
  config.timeLimitMs = uint64_t{3} * 3600 * 1000;
  return sim::runIsolated(config, [] { return phusMain(); });
}

// The time of the first piece that completes a line equal to `text`, of any writer.
uint64_t timeOfAnyLine(const sim::RunResult& result, const std::string& text) {
  uint64_t best = sim::kNever;
  for (int writer = 0; writer <= 3; ++writer) {
    best = std::min(best, timeOfLine(result, writer, text));
  }
  return best;
}

TEST(SimProgramScenarioTest, InputAtItsEndFromTheStart) {
  // Every prompt returns at once: the threads are started and stopped at 0.
  // A thread that looked before the stop does one operation and its pause;
  // one that did not returns at once.
  bool sawNoCarLine = false;
  bool sawOperation = false;
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    const sim::RunResult result = runProgram(seed, {});
    ASSERT_TRUE(result.ended()) << "seed " << seed << ": " << result.endDescription();
    EXPECT_EQ(result.exitCode, 0);
    const logcheck::CheckReport report = sim::checkProgramRun(result);
    EXPECT_TRUE(report.ok()) << "seed " << seed << "\n" << report.describe();
    EXPECT_EQ(timeOfLine(result, 0, "Vent paa exit"), 1000U) << "seed " << seed;
    const size_t operations = report.stats.opensIn + report.stats.opensOut;
    EXPECT_LE(operations, 3U) << "seed " << seed;
    if (operations == 0) {
      sawNoCarLine = true;
      EXPECT_EQ(result.endTimeMs, 1000U) << "seed " << seed;
    } else {
      sawOperation = true;
      // The longest pause is that of a drive-in, under 8 s.
      EXPECT_LT(result.endTimeMs, 8000U + 10U) << "seed " << seed;
    }
  }
  EXPECT_TRUE(sawNoCarLine) << "no seed stopped every thread before its first look";
  EXPECT_TRUE(sawOperation) << "no seed let a thread look before the stop";
}

TEST(SimProgramScenarioTest, ShutdownOrderAndTheLengthOfTheJoins) {
  for (uint64_t seed = 1; seed <= 10; ++seed) {
    const sim::RunResult result = runProgram(seed, {{0, "s\n"}, {600000, "x\n"}, {700000, "q\n"}});
    ASSERT_TRUE(result.ended()) << "seed " << seed << ": " << result.endDescription();
    const logcheck::CheckReport report = sim::checkProgramRun(result);
    EXPECT_TRUE(report.ok()) << "seed " << seed << "\n" << report.describe();
    // The stop answer at 600 s, the grace second, then "Vent paa exit"; the
    // joins last at most one operation and one pause (under 8 s).
    const uint64_t vent = timeOfLine(result, 0, "Vent paa exit");
    EXPECT_EQ(vent, 601000U) << "seed " << seed;
    const uint64_t closed = timeOfLine(result, 0, "Mutex '_QelMutexMonitor_PHUS_1' Closed");
    EXPECT_GE(closed, vent) << "seed " << seed;
    EXPECT_LT(closed - vent, 8000U) << "seed " << seed;
    // The last prompt waits for its answer.
    EXPECT_EQ(result.endTimeMs, 700000U) << "seed " << seed;
    const std::vector<std::string> main = linesOf(result, 0);
    ASSERT_GE(main.size(), 3U);
    const std::vector<std::string> last(main.end() - 3, main.end());
    const std::vector<std::string> expected = {"Mutex '_QelMutexMonitor_PHUS_1' Closed",
                                               "Afsluttet", " - tast et tegn og retur"};
    EXPECT_EQ(last, expected) << "seed " << seed;
    EXPECT_EQ(timeOfAnyLine(result, "Bil koert ind nu - der er nu 1 biler"), 0U) << "seed " << seed;
  }
}

TEST(SimProgramScenarioTest, OneSeedGivesOneRunAndAnotherSeedAnother) {
  const std::vector<sim::ScriptedInput> input = {{0, "s\n"}, {900000, "x\n"}, {900000, "q\n"}};
  const sim::RunResult first = runProgram(7, input);
  const sim::RunResult again = runProgram(7, input);
  const sim::RunResult other = runProgram(8, input);
  ASSERT_TRUE(first.ended());
  EXPECT_EQ(first.log(), again.log());
  EXPECT_EQ(first.pieceTimesMs, again.pieceTimesMs);
  EXPECT_NE(first.log(), other.log());
}

}  // namespace
