// A run's choices: the word a run is written out as, the sequence given back
// to a run, and a whole run of the program replayed from the choices it made.
#include <cstdint>
#include <string>
#include <vector>

#include <random>

#include <gtest/gtest.h>

#include "driver/Driver.h"
#include "sim/kernel/Choices.h"
#include "sim/run/ProgramMachine.h"
#include "sim/run/Run.h"
#include "sim/run/Runs.h"

namespace {

using sim::Choice;
using sim::ChoiceContext;
using sim::ChoiceKind;
using sim::ChoiceRun;

TEST(ChoiceWordTest, ReadsBackAsTheRunItWasWrittenFrom) {
  const ChoiceRun cases[] = {
      {1, false, {}},
      {0, true, {{0, 0}}},
      {UINT64_MAX, false, {{3, UINT32_MAX}, {0, 1}, {sim::kMostRunThreads - 1, 5}}},
      // Zeros in a row for one thread are written as one count; zeros of
      // different threads must not merge into it.
      {42, true, {{1, 0}, {1, 0}, {1, 0}, {2, 0}, {2, 0}, {1, 7999}, {1, 0}}},
      {7, false, std::vector<Choice>(100000, Choice{2, 0})},
  };
  for (const ChoiceRun& run : cases) {
    const std::string word = sim::encodeChoiceRun(run);
    ChoiceRun back;
    ASSERT_EQ(sim::decodeChoiceRun(word, &back), "") << word;
    EXPECT_EQ(back.seed, run.seed) << word;
    EXPECT_EQ(back.freeRandom, run.freeRandom) << word;
    EXPECT_EQ(back.choices, run.choices) << word;
    EXPECT_EQ(word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                     "0123456789-_",
                                     3),
              std::string::npos)
        << word;
  }
  // A long run of plain choices stays a short word.
  EXPECT_LT(sim::encodeChoiceRun({7, false, std::vector<Choice>(100000, Choice{2, 0})}).size(),
            20U);
}

// A word made of `bytes` as the encoder spells them, for words that it would
// never write.
std::string wordOf(const std::string& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string text = "c1-";
  uint32_t buffer = 0;
  unsigned bits = 0;
  for (const char c : bytes) {
    buffer = (buffer << 8U) | static_cast<uint8_t>(c);
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      text.push_back(kAlphabet[(buffer >> bits) & 0x3FU]);
    }
  }
  if (bits > 0) {
    text.push_back(kAlphabet[(buffer << (6 - bits)) & 0x3FU]);
  }
  return text;
}

std::string varint(uint64_t value) {
  std::string out;
  for (; value >= 0x80; value >>= 7U) {
    out.push_back(static_cast<char>((value & 0x7FU) | 0x80U));
  }
  out.push_back(static_cast<char>(value));
  return out;
}

TEST(ChoiceWordTest, RefusesWhatNoRunWritesAndSaysWhy) {
  const std::string good = sim::encodeChoiceRun({5, false, {{1, 3}, {2, 0}, {2, 0}}});
  const std::string head = std::string(1, '\0') + varint(5);  // flags, seed
  const std::string most = std::to_string(sim::kMostRunChoices);
  const struct {
    std::string word;
    std::string why;
  } cases[] = {
      {"", "it does not begin with c1-"},
      {"c1-", "it is damaged"},
      {"c2-" + good.substr(3), "it does not begin with c1-"},
      {"x" + good, "it does not begin with c1-"},
      {good + "*", "it holds a character that no word has"},
      {"c1-Ag", "it is damaged"},  // the flags byte says neither yes nor no
      // A varint that never ends.
      {sim::encodeChoiceRun({5, false, {}}) + "____", "it is damaged"},
      // Threads that no run has: each would cost memory for every thread below.
      {wordOf(head + varint(sim::kMostRunThreads) + varint(1)),
       "it names thread 1024, and a run has fewer than 1024"},
      {wordOf(head + varint(UINT32_MAX) + varint(1)),
       "it names thread 4294967295, and a run has fewer than 1024"},
      // A few bytes that ask for more plain choices than any run makes.
      {wordOf(head + varint(1) + varint(0) + varint(UINT32_MAX)),
       "it asks for more than the " + most + " choices a run holds"},
      {wordOf(head + varint(1) + varint(0) + varint(sim::kMostRunChoices) + varint(2) + varint(1)),
       "it asks for more than the " + most + " choices a run holds"},
      {wordOf(head + varint(1) + varint(0) + varint(sim::kMostRunChoices - 1) + varint(2) +
              varint(0) + varint(2)),
       "it asks for more than the " + most + " choices a run holds"},
  };
  for (const auto& c : cases) {
    ChoiceRun run{99, true, {{1, 1}}};
    EXPECT_EQ(sim::decodeChoiceRun(c.word, &run), c.why) << "'" << c.word << "'";
    EXPECT_EQ(run.seed, 99U) << "a refused word leaves the run as it was: '" << c.word << "'";
  }
  // The most a run holds is still a run.
  ChoiceRun longest;
  EXPECT_EQ(sim::decodeChoiceRun(
                wordOf(head + varint(1) + varint(0) + varint(sim::kMostRunChoices)), &longest),
            "");
  EXPECT_EQ(longest.choices.size(), sim::kMostRunChoices);
}

// Mutations of a real run's word (bytes changed, cut, doubled) either decode
// within the bounds or are refused with a reason; none throws. The binary
// meets many more in the soak (sim/soak_choice_words.sh).
TEST(ChoiceWordTest, MutatedWordsStayWithinTheBounds) {
  std::vector<Choice> made;
  for (uint32_t i = 0; i < 300; ++i) {
    made.push_back({i % 4, i % 7 == 0 ? 0 : i % 50});
  }
  const std::string word = sim::encodeChoiceRun({11, false, made});
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::mt19937 random(20270102);
  for (int round = 0; round < 500; ++round) {
    std::string mutated = word;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      const size_t at = 3 + random() % (mutated.size() - 3);
      switch (random() % 3) {
        case 0:
          mutated[at] = kAlphabet[random() % 64];
          break;
        case 1:
          mutated.erase(at, 1 + random() % 8);
          break;
        default:
          mutated.insert(at, mutated.substr(at, 1 + random() % 8));
          break;
      }
      if (mutated.size() <= 3) {
        mutated = word;
      }
    }
    ChoiceRun run;
    const std::string why = sim::decodeChoiceRun(mutated, &run);
    if (why.empty()) {
      EXPECT_LE(run.choices.size(), sim::kMostRunChoices) << mutated;
      for (const Choice& choice : run.choices) {
        ASSERT_LT(choice.thread, sim::kMostRunThreads) << mutated;
      }
    }
  }
}

ChoiceContext asked(uint32_t thread, uint32_t limit) {
  ChoiceContext context;
  context.kind = ChoiceKind::kSleepJitter;
  context.thread = static_cast<int>(thread);
  context.limit = limit;
  return context;
}

// A source that answers every choice with one value.
class Always : public sim::ChoiceSource {
 public:
  explicit Always(uint32_t value) : value_(value) {}
  uint32_t choose(const ChoiceContext& /*context*/) override { return value_; }

 private:
  uint32_t value_;
};

TEST(GivenChoicesTest, EachThreadTakesItsOwnNextChoiceAndZeroPastTheEnd) {
  sim::GivenChoices given({{1, 5}, {2, 9}, {1, 6}, {2, 10}});
  sim::Choices choices(given);
  choices.keep(true);
  // Thread 2 asks first: it takes its own first choice, not thread 1's.
  EXPECT_EQ(choices.choose(asked(2, 100)), 9U);
  EXPECT_EQ(choices.choose(asked(1, 100)), 5U);
  // Above the limit counts as the limit.
  EXPECT_EQ(choices.choose(asked(1, 2)), 2U);
  EXPECT_EQ(choices.choose(asked(1, 100)), 0U);
  EXPECT_EQ(choices.choose(asked(3, 100)), 0U);
  EXPECT_EQ(choices.choose(asked(2, 100)), 10U);
  EXPECT_EQ(choices.made(), 6U);
  EXPECT_EQ(choices.takeKept(),
            (std::vector<Choice>{{2, 9}, {1, 5}, {1, 2}, {1, 0}, {3, 0}, {2, 10}}));
  EXPECT_TRUE(choices.takeKept().empty());

  // Past its own choices a thread asks the source that follows, if any.
  Always after(7);
  sim::GivenChoices thenAfter({{1, 1}}, &after);
  EXPECT_EQ(thenAfter.choose(asked(1, 100)), 1U);
  EXPECT_EQ(thenAfter.choose(asked(1, 100)), 7U);
  EXPECT_EQ(thenAfter.choose(asked(2, 100)), 7U);
}

TEST(SeededChoicesTest, StaysWithinEachLimitAndChanceZeroNeverHappens) {
  sim::SeededChoices seeded(3);
  for (int i = 0; i < 2000; ++i) {
    ChoiceContext late = asked(1, 8000);
    late.kind = ChoiceKind::kLateSleep;
    late.perMille = 0;
    EXPECT_EQ(seeded.choose(late), 0U);
    late.perMille = 1000;
    const uint32_t ms = seeded.choose(late);
    EXPECT_GE(ms, 1U);
    EXPECT_LE(ms, 8000U);
    EXPECT_LE(seeded.choose(asked(2, 2)), 2U);
  }
}

sim::RunResult runProgram(const sim::RunConfig& config) {
  return sim::runIsolated(config, [] { return phusMain(); });
}

std::vector<int> writers(const sim::RunResult& run) {
  std::vector<int> ids;
  for (const auto& piece : run.pieces) {
    ids.push_back(piece.writer);
  }
  return ids;
}

// The run a seed makes, replayed from the choices it sent back: the same
// pieces by the same threads at the same times, whichever way the choices
// were first made.
TEST(ChoiceReplayTest, ARunGivenItsOwnChoicesIsTheSameRun) {
  struct Case {
    const char* name;
    uint64_t seed;
    sim::RunConfig::ChoiceOrigin origin;
    bool freeRandom;
  };
  const Case cases[] = {
      {"seed", 12, sim::RunConfig::ChoiceOrigin::kSeed, false},
      {"seed, rand() free", 5, sim::RunConfig::ChoiceOrigin::kSeed, true},
      {"search", 3, sim::RunConfig::ChoiceOrigin::kSearch, false},
      {"search, rand() free", 4, sim::RunConfig::ChoiceOrigin::kSearch, true},
  };
  for (const Case& c : cases) {
    sim::RunConfig config = sim::programConfig(c.seed, 0.1);
    config.choiceOrigin = c.origin;
    config.freeRandom = c.freeRandom;
    config.keepChoices = true;
    const sim::RunResult first = runProgram(config);
    ASSERT_TRUE(first.ended()) << c.name << ": " << first.endDescription();
    ASSERT_FALSE(first.choices.empty()) << c.name;

    sim::RunConfig again = config;
    again.choiceOrigin = sim::RunConfig::ChoiceOrigin::kGiven;
    again.choices = first.choices;
    const sim::RunResult replayed = runProgram(again);
    EXPECT_EQ(replayed.log(), first.log()) << c.name;
    EXPECT_EQ(writers(replayed), writers(first)) << c.name;
    EXPECT_EQ(replayed.pieceTimesMs, first.pieceTimesMs) << c.name;
    EXPECT_EQ(replayed.choices, first.choices) << c.name;
    EXPECT_EQ(replayed.endTimeMs, first.endTimeMs) << c.name;
  }
}

// Keeping the choices is only watching them: the run is the one its seed
// makes without.
TEST(ChoiceReplayTest, KeepingTheChoicesLeavesTheRunAsItIs) {
  sim::RunConfig config = sim::programConfig(9, 0.1);
  const sim::RunResult plain = runProgram(config);
  config.keepChoices = true;
  const sim::RunResult kept = runProgram(config);
  EXPECT_EQ(kept.log(), plain.log());
  EXPECT_EQ(kept.pieceTimesMs, plain.pieceTimesMs);
  EXPECT_TRUE(plain.choices.empty());
}

// Changed choices still make a run that keeps the program's rules: the
// plainest of all (every choice 0) and one of every choice at its limit.
TEST(ChoiceReplayTest, EveryChoiceAtZeroOrAtItsLimitIsARunOfTheProgram) {
  for (const uint32_t value : {0U, UINT32_MAX}) {
    sim::RunConfig config = sim::programConfig(2, 0.05);
    config.choiceOrigin = sim::RunConfig::ChoiceOrigin::kGiven;
    config.freeRandom = true;
    for (uint32_t thread = 0; thread < 4; ++thread) {
      config.choices.insert(config.choices.end(), 50000, Choice{thread, value});
    }
    const sim::RunResult run = runProgram(config);
    EXPECT_TRUE(run.ended()) << value << ": " << run.endDescription();
    const std::string log = run.log();
    EXPECT_NE(log.find("Bil koert ind nu - der er nu 1 biler\n"), std::string::npos) << value;
    EXPECT_NE(log.find("Mutex '_QelMutexMonitor_PHUS_1' Closed\n"), std::string::npos) << value;
  }
}

}  // namespace
