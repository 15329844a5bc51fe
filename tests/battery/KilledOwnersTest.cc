// Rival owners of the house's mutex killed at random moments while two copies
// of the program run alongside: the copies must keep going, end cleanly with
// legal logs, and leave no name behind.
#include <signal.h>

#include <algorithm>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/battery/Battery.h"
#include "tests/support/Subprocess.h"
#include "tests/support/Text.h"

namespace battery {
namespace {

using testsupport::Child;
using testsupport::countOf;

// Where the kills struck, by the last letter the holder wrote before it died.
struct KillTally {
  int starting = 0;       // before "ready": starting up or opening the mutex
  int waiting = 0;        // L: in its wait for the mutex
  int owning = 0;         // O or A: owning it
  int between = 0;        // F, or ready and not yet waiting: free
  int abandonedSeen = 0;  // waits of the holders that said abandoned

  void add(const std::string& output) {
    const size_t ready = output.find("ready\n");
    if (ready == std::string::npos) {
      ++starting;
      return;
    }
    const std::string steps = output.substr(ready + 6);
    abandonedSeen += static_cast<int>(std::count(steps.begin(), steps.end(), 'A'));
    const char last = steps.empty() ? 'F' : steps.back();
    if (last == 'L') {
      ++waiting;
    } else if (last == 'O' || last == 'A') {
      ++owning;
    } else {
      ++between;
    }
  }
  int total() const { return starting + waiting + owning + between; }
};

// Each holder owns the mutex for up to 30 ms and pauses up to 10 ms, so two of
// them want it most of the time: one often waits while the other owns it, and
// the program's car threads must get in between.
Child startHolder(std::mt19937_64& random) {
  return Child::start({holderPath(), std::to_string(random()), "30", "10"});
}

TEST(KilledOwnersTest, TwoCopiesKeepGoingWhileOwnersDieAtRandomMoments) {
  ASSERT_TRUE(waitUntilHouseMutexUnused(60s)) << "another process has the house's mutex open";
  std::mt19937_64 random(seed());

  // On terminals, so that their progress shows line by line while they run.
  const std::string startPrompt = testsupport::onTerminal(kStartPrompt);
  const std::string endPrompt = testsupport::onTerminal(kEndPrompt);
  Child first = startPhusOnTerminal();
  ASSERT_TRUE(first.waitForOutput(startPrompt, kLineBound)) << first.output();
  Child second = startPhusOnTerminal();
  ASSERT_TRUE(second.waitForOutput(startPrompt, kLineBound)) << second.output();
  Child* const copies[] = {&first, &second};
  size_t progress[2] = {};
  for (Child* copy : copies) {
    copy->send("x\n");
  }

  std::optional<Child> holders[2];
  for (std::optional<Child>& holder : holders) {
    holder.emplace(startHolder(random));
  }
  KillTally tally;
  auto killAtRandomMoment = [&](std::optional<Child>& victim) {
    // Mostly once it holds the name; one kill in five may strike it while it
    // is still starting up or opening the mutex.
    if (random() % 5 != 0) {
      ASSERT_TRUE(victim->waitForOutput("ready\n", kLineBound)) << victim->output();
    }
    std::this_thread::sleep_for(milliseconds(random() % 40));
    victim->kill(SIGKILL);
    ASSERT_EQ(victim->finish(kLineBound), 128 + SIGKILL) << "the holder ended by itself:\n"
                                                         << victim->output();
    tally.add(victim->output());
  };
  auto expectProgress = [&](const std::string& when) {
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(copies[i]->waitForOutput(kCountLine, kLineBound, progress[i] + 1))
          << "copy " << i << " made no progress " << when << ":\n"
          << copies[i]->output();
      progress[i] = countOf(copies[i]->output(), kCountLine);
      ASSERT_EQ(checkLog(copies[i]->output(), false, true), "") << "copy " << i << " " << when;
    }
  };

  const int kills = scale().kills;
  const int checkEvery = std::max(1, kills / 5);
  for (int k = 1; k <= kills - 2; ++k) {
    std::optional<Child>& victim = holders[random() % 2];
    killAtRandomMoment(victim);
    if (testing::Test::HasFatalFailure()) {
      return;
    }
    victim.emplace(startHolder(random));
    if (k % checkEvery == 0) {
      expectProgress("after " + std::to_string(k) + " kills");
      if (testing::Test::HasFatalFailure()) {
        return;
      }
    }
  }
  for (std::optional<Child>& holder : holders) {
    killAtRandomMoment(holder);
    if (testing::Test::HasFatalFailure()) {
      return;
    }
  }
  expectProgress("after the last kill");
  if (testing::Test::HasFatalFailure()) {
    return;
  }

  for (Child* copy : copies) {
    copy->send("x\n");
  }
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(copies[i]->waitForOutput(endPrompt, kEndBound)) << copies[i]->output();
    copies[i]->send("x\n");
  }
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(copies[i]->finish(kEndBound), 0) << copies[i]->output();
    EXPECT_EQ(checkLog(copies[i]->output(), true, true), "") << "copy " << i;
  }
  EXPECT_EQ(countOf(first.output(), kRemark), 0U) << first.output();
  EXPECT_EQ(countOf(second.output(), kRemark), 1U) << second.output();

  std::cout << "[ battery  ] " << tally.total() << " kills survived: " << tally.owning
            << " while owning, " << tally.waiting << " while waiting, " << tally.between
            << " between, " << tally.starting << " while starting; the holders found the "
            << "mutex abandoned " << tally.abandonedSeen << " times; the copies wrote "
            << progress[0] << " and " << progress[1] << " count lines meanwhile\n";
  EXPECT_EQ(tally.total(), kills);
  if (kills >= 100) {
    // With this many random kills, a state that was never struck means the
    // holders or the kills do not behave as this test assumes.
    EXPECT_GT(tally.owning, 0);
    EXPECT_GT(tally.waiting, 0);
    EXPECT_GT(tally.between, 0);
  }

  EXPECT_EQ(freshRunProblem(), "");
}

}  // namespace
}  // namespace battery
