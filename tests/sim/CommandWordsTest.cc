// CXX split into words as make hands it to the shell, and a class's rows read
// back from the CSV a runner wrote.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/app/CommandWords.h"
#include "sim/app/HouseRow.h"

namespace {

using Words = std::optional<std::vector<std::string>>;

// Quotes and backslashes are resolved but nothing is expanded: $HOME and * come through as
// written. Inside double quotes a backslash goes only before certain characters, so "a\$b\q" gives
// a$b\q, while adjoining quoted parts join into one word, as 'it''s' gives its.
TEST(CommandWordsTest, SplitAsTheShellSplitsAnUnexpandedCommand) {
  const struct {
    std::string text;
    // nullopt stands for a quote that is never closed; empty text is a valid split into no words,
    // and the two do not compare equal.
    Words words;
  } kCases[] = {
      {"g++", Words{{"g++"}}},
      {"ccache g++", Words{{"ccache", "g++"}}},
      {"  g++\t-O0 \n", Words{{"g++", "-O0"}}},
      {"'/opt/my compilers/g++' -O0", Words{{"/opt/my compilers/g++", "-O0"}}},
      {"\"/opt/my compilers/g++\"", Words{{"/opt/my compilers/g++"}}},
      {"g++ -DNAME=\\\"x\\\"", Words{{"g++", "-DNAME=\"x\""}}},
      {"\"a\\$b\\q\"", Words{{"a$b\\q"}}},
      {"'it''s'", Words{{"its"}}},
      {"a\\ b", Words{{"a b"}}},
      {"$HOME/g++ *", Words{{"$HOME/g++", "*"}}},
      {"", Words{std::vector<std::string>{}}},
      {"'g++", std::nullopt},
      {"g++ \"-O0", std::nullopt},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(sim::commandWords(c.text), c.words) << "[" << c.text << "]";
  }
}

TEST(HouseRowTest, CsvReadsBackWhatItWrote) {
  sim::HouseRow odd;
  // The comma and the quotes would end the field early if they were written unescaped.
  odd.house = "Åse, \"the\" best";
  odd.verdict = sim::kVerdictViolation;
  odd.brokenRuns = 3;
  odd.checkedRuns = 200;
  odd.firstSeed = "15";
  // The line break belongs to the field, so a reader that cut the text at every newline would
  // split this row in two.
  odd.firstViolation = "line 4172 (byte 136630), ind1: count 11\nabove";
  odd.replay = "phus-sim --seed 15 --house '/a b/PHus.cc' --box --log --threads";
  odd.page = "x.html";
  // The fields not set here keep their defaults, which must survive the round trip too.
  sim::HouseRow plain;
  plain.house = "anna";
  plain.verdict = sim::kVerdictClean;
  plain.checkedRuns = 200;
  std::vector<sim::HouseRow> back;
  ASSERT_TRUE(sim::readCsv(sim::csvOf({odd, plain}), &back));
  // Stops the test before the loop indexes past the end of back.
  ASSERT_EQ(back.size(), 2U);
  for (size_t i = 0; i < 2; ++i) {
    const sim::HouseRow& want = i == 0 ? odd : plain;
    EXPECT_EQ(back[i].house, want.house);
    EXPECT_EQ(back[i].verdict, want.verdict);
    EXPECT_EQ(back[i].brokenRuns, want.brokenRuns);
    EXPECT_EQ(back[i].checkedRuns, want.checkedRuns);
    EXPECT_EQ(back[i].firstSeed, want.firstSeed);
    EXPECT_EQ(back[i].firstViolation, want.firstViolation);
    EXPECT_EQ(back[i].replay, want.replay);
    EXPECT_EQ(back[i].page, want.page);
  }
  // What a runner that was not asked for a row might leave instead.
  for (const char* text : {"", "house,verdict\nanna,clean\n",
                           "house,verdict,broken_runs,checked_runs,first_seed,first_violation,"
                           "replay,page\nanna,clean,x,1,,,,\n",
                           "house,verdict,broken_runs,checked_runs,first_seed,first_violation,"
                           "replay,page\n\"anna,clean,0,1,,,,\n"}) {
    // Drops the rows of the round trip or of the previous text, so each call starts from an empty
    // vector.
    back.clear();
    EXPECT_FALSE(sim::readCsv(text, &back)) << text;
  }
}

}  // namespace
