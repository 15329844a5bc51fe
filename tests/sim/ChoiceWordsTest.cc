// A run's choices told in words, as --why, --shrink and the page say them.
#include "sim/app/ChoiceWords.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using sim::Choice;
using sim::ChoiceKind;
using sim::ToldChoice;

ToldChoice told(uint32_t thread, ChoiceKind kind, uint32_t value, uint64_t timeMs, size_t afterLine,
                bool inCritical = false, int started = -1) {
  ToldChoice t;
  t.choice = Choice{thread, value};
  t.choice.kind = kind;
  t.choice.known = 1;
  t.timeMs = timeMs;
  t.afterLine = afterLine;
  t.inCritical = inCritical;
  t.started = started;
  return t;
}

// Without the checker's names for the car threads, they are T and their number;
// thread 0 is the main thread.
TEST(ChoiceWordsTest, EachKindInWords) {
  const struct {
    ToldChoice choice;
    const char* words = nullptr;
  } cases[] = {
      {told(1, ChoiceKind::kLateSleep, 8000, 8012, 6), "T1's sleep at 0:08 is 8 s late"},
      {told(3, ChoiceKind::kLateSleep, 7040, 0, 9), "T3's sleep at 0:00 is 7.04 s late"},
      {told(2, ChoiceKind::kLateSleep, 999, 3723000, 9), "T2's sleep at 1:02:03 is 999 ms late"},
      {told(2, ChoiceKind::kSleepJitter, 2, 61000, 9), "T2's sleep at 1:01 overshoots by 2 ms"},
      {told(3, ChoiceKind::kPreempt, 10, 20000, 64, true),
       "T3 is preempted 10 ms inside its critical section after line 64"},
      {told(0, ChoiceKind::kPreempt, 20, 0, 4), "main is preempted 20 ms after line 4"},
      {told(0, ChoiceKind::kStartDelay, 9, 0, 6, false, 2),
       "T2 first runs 9 ms after main starts it at 0:00"},
      {told(1, ChoiceKind::kMutexWaiter, 1, 5000, 30),
       "T1 hands the mutex at 0:05 to its waiter number 2, not the first"},
      {told(2, ChoiceKind::kRandom, 31, 4000, 12), "T2's rand() at 0:04 returns 31"},
  };
  const logcheck::CheckStats stats;
  for (const auto& c : cases) {
    EXPECT_EQ(sim::tellChoice(c.choice, stats), c.words);
  }
  // A choice read from a word of the first format has no kind to tell.
  ToldChoice unknown;
  unknown.index = 4;
  unknown.choice = Choice{1, 3};
  EXPECT_EQ(sim::tellChoice(unknown, stats), "T1's choice number 5 is 3, not 0");
}

}  // namespace
