// The story of a violation: the lines that led to it, each with its thread,
// in small logs of the faults the broken houses make, read with the writers
// known and as plain bytes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "checker/LogChecker.h"
#include "tests/checker/LogText.h"

namespace {

using namespace logtext;
using logcheck::checkLog;
using logcheck::CheckOptions;
using logcheck::checkPieces;
using logcheck::CheckReport;
using logcheck::Violation;

// One expected step: its line, its thread and a piece of what it says.
struct Told {
  size_t line;
  const char* thread;
  const char* what;
};

struct StoryCase {
  const char* name;
  std::function<Script()> script;
  CheckOptions options;
  const char* message;      // a piece of the violation's message
  std::vector<Told> known;  // its story with the writers known
  std::vector<Told> plain;  // its story from the bytes alone
  bool plainAlike = true;   // false: checkLog finds no such violation to tell
};

Script houseStart() {
  return Script().say(0, "CreateMutex '").say(0, "_QelMutexMonitor_PHUS_1").say(0, "'\n");
}

// Lines 1-10: the mutex, and ind1 fills the house of two places.
Script fullHouse() { return houseStart().driveIn(kIn1, 0, 2).driveIn(kIn1, 1, 2); }

// Two drive-ins wait for the last place; the one that gets it second does
// not test the count again, as a house that re-tests with `if` does.
Script ifRace() {
  return fullHouse()
      .say(kIn2, kOpenIn)    // 11
      .critical(kIn2, 2, 2)  // 12
      .say(kIn2, kFullWait)  // 13: ind2 waits
      .say(kIn1, kOpenIn)    // 14
      .critical(kIn1, 2, 2)  // 15
      .say(kIn1, kFullWait)  // 16: ind1 waits
      .say(kUd, kOpenOut)    // 17
      .countOut(kUd, 1)      // 18: a place is free
      .say(kUd, kCloseOut)   // 19
      .countIn(kIn1, 2)      // 20: ind1 takes it
      .say(kIn1, kFull)      // 21
      .say(kIn1, kCloseIn)   // 22
      .countIn(kIn2, 3);     // 23: ind2 takes it too
}

// The drive-out lowers the count without the mutex: a drive-in that takes
// the mutex meanwhile reads a count that its lines never gave.
Script unlockedOut() {
  return houseStart()
      .driveIn(kIn1, 0, 2)   // 2-5
      .say(kUd, kOpenOut)    // 6: takes the mutex, lets it go, lowers the count
      .say(kIn2, kOpenIn)    // 7
      .critical(kIn2, 0, 2)  // 8: the house says 0, the lines 1
      .countIn(kIn2, 1)      // 9
      .say(kIn2, kCloseIn)   // 10
      .countOut(kUd, 1)      // 11: the drive-out reads the drive-in's count
      .say(kUd, kCloseOut);  // 12
}

const std::vector<StoryCase>& cases() {
  static const std::vector<StoryCase> table = {
      {"the second waiter takes the one free place without testing again",
       ifRace,
       house(),
       "count 3 above the house's 2 places",
       {{13, "ind2", "ind2 finds the house full and begins to wait"},
        {18, "ud", "ud takes a car out: 1 car, one place free"},
        {20, "ind1", "ind1 takes the free place: 2 cars"},
        {23, "ind2", "ind2 takes it too, without testing the count again: 3 cars in 2 places"}},
       {{13, "", "a drive-in finds the house full and begins to wait"},
        {16, "", "a drive-in finds the house full and begins to wait"},
        {18, "", "the drive-out takes a car out: 1 car, one place free"},
        {20, "", "a drive-in takes the free place: 2 cars"},
        {23, "", "another drive-in takes it too, without testing the count again"}}},
      {"a drive-in that read the count before it took the mutex: no place was freed",
       [] {
         return houseStart()
             .driveIn(kIn1, 0, 3)   // 2-5
             .driveOut(kUd, 1)      // 6-9: the last drive-out, long before
             .driveIn(kIn1, 0, 3)   // 10-13
             .driveIn(kIn1, 1, 3)   // 14-17: 2 cars
             .say(kIn2, kOpenIn)    // 18: reads 2, room
             .driveIn(kIn1, 2, 3)   // 19-23: fills the house
             .critical(kIn2, 3, 3)  // 24: the house says full
             .countIn(kIn2, 4);     // 25: drives in on what it read before
       },
       house(3),
       "count 4 above the house's 3 places",
       {{21, "ind1", "ind1 fills the house: 3 cars"},
        {24, "ind2", "ind2 takes the mutex: the house says biler= 3 of 3, full"},
        {25, "ind2", "ind2 drives in all the same: 4 cars in 3 places"}},
       {{21, "", "a drive-in fills the house: 3 cars"},
        {24, "", "a drive-in takes the mutex: the house says biler= 3 of 3, full"},
        {25, "", "a drive-in drives in all the same: 4 cars in 3 places"}}},
      {"a waiter let go by a drive-out that left the house full",
       [] {
         return fullHouse()
             .say(kUd, kOpenOut)    // 11
             .countOut(kUd, 2)      // 12: the count stays 2, the full mark is cleared
             .say(kUd, kCloseOut)   // 13
             .say(kIn2, kOpenIn)    // 14
             .critical(kIn2, 2, 2)  // 15
             .say(kIn2, kFullWait)  // 16
             .countIn(kIn2, 3);     // 17
       },
       house(),
       "count 3 above the house's 2 places",
       {{12, "ud", "ud takes a car out: 2 cars, the house still full, but no longer marked full"},
        {16, "ind2", "ind2 finds the house full and begins to wait"},
        {17, "ind2", "ind2 drives in without testing the count again: 3 cars in 2 places"}},
       {{12, "", "the drive-out takes a car out: 2 cars, the house still full"},
        {16, "", "a drive-in finds the house full and begins to wait"},
        {17, "", "a drive-in drives in without testing the count again"}}},
      {"the counts part where a drive-in reads a count the drive-out changed",
       unlockedOut,
       house(),
       "critical-section line shows biler= 0 while the house holds 1",
       {{6, "ud", "ud begins to drive out and lowers the count without owning the mutex"},
        {8, "ind2", "ind2 takes the mutex: the house says biler= 0, the rules count 1"}},
       {{6, "", "the drive-out begins here and lowers the count without owning the mutex"},
        {8, "", "a drive-in takes the mutex: the house says biler= 0, the rules count 1"}}},
      {"a waiter's count line shows the car that the drive-out took without the mutex",
       [] {
         return fullHouse()
             .say(kIn2, kOpenIn)    // 11
             .critical(kIn2, 2, 2)  // 12
             .say(kIn2, kFullWait)  // 13
             .say(kUd, kOpenOut)    // 14: lowers the count without the mutex
             .countIn(kIn2, 2);     // 15: one below the rules' count
       },
       house(),
       "drive-in count 2 after 2",
       {{14, "ud", "ud begins to drive out and lowers the count without owning the mutex"},
        {15, "ind2", "ind2 writes the count 2; after the rules' 2 a drive-in makes 3"}},
       {{14, "", "the drive-out begins here and lowers the count without owning the mutex"},
        {15, "", "a drive-in writes the count 2; after the rules' 2 a drive-in makes 3"}}},
      {"a line under the mutex while another thread holds it",
       [] {
         return houseStart()
             .driveIn(kIn1, 0, 2)   // 2-5
             .say(kIn2, kOpenIn)    // 6
             .critical(kIn2, 1, 2)  // 7
             .countIn(kIn2, 2)      // 8: ind2 fills the house and owes "P-hus fuld"
             .say(kIn1, kFull)      // 9
             .say(kIn2, kFull)
             .say(kIn2, kCloseIn);
       },
       house(),
       "ind1 wrote the \"P-hus fuld\" line while ind2 held the mutex (since line 8)",
       {{8, "ind2", "ind2 fills the house and owes \"P-hus fuld\" next"},
        {9, "ind1", "ind1 writes the \"P-hus fuld\" line while ind2 holds the mutex"}},
       {},
       false},
      {"a count line split by another thread's line under the mutex",
       [] {
         return houseStart()
             .say(kUd, kOpenOut)       // 2
             .say(kIn1, kOpenIn)       // 3
             .critical(kIn1, 0, 2)     // 4
             .say(kIn1, kCountInHead)  // 5, begun
             .say(kUd, kEmptyWait)     // the rest of 5
             .say(kIn1, "1")           // 6
             .say(kIn1, " biler\n");
       },
       house(),
       "between the pieces of ind1's line \"Bil koert ind nu - der er nu \" begun on line 5",
       {{5, "ind1", "ind1 begins the drive-in count line, which it writes under the mutex"},
        {5, "ud", "ud writes into the middle of it: two threads write under the mutex at once"}},
       {},
       false},
      {"another drive-in's line where the house must say it is full",
       [] {
         return houseStart()
             .driveIn(kIn1, 0, 2)    // 2-5
             .say(kIn2, kOpenIn)     // 6
             .critical(kIn2, 1, 2)   // 7
             .countIn(kIn2, 2)       // 8: the house is full
             .say(kIn1, kOpenIn)     // 9
             .critical(kIn1, 2, 2);  // 10, without "P-hus fuld" before it
       },
       house(),
       "expected \"P-hus fuld\", which must follow the count line on line 8",
       {{8, "ind2", "ind2 fills the house and owes \"P-hus fuld\" next"},
        {10, "ind1", "ind1 writes the critical-section line there instead"}},
       {{8, "", "a drive-in fills the house and owes \"P-hus fuld\" next"},
        {10, "", "the log has the critical-section line there instead"}}},
      {"the log ends while the house owes \"P-hus tomt\"",
       [] {
         return houseStart()
             .driveIn(kIn1, 0, 2)  // 2-5
             .say(kUd, kOpenOut)   // 6
             .countOut(kUd, 0);    // 7: the house is empty; the log ends on line 8
       },
       house(),
       "the log ends before \"P-hus tomt\"",
       {{7, "ud", "ud empties the house and owes \"P-hus tomt\" next"},
        {8, "", "the log ends here"}},
       {{7, "", "the drive-out empties the house"}, {8, "", "the log ends here"}}},
      {"an operation opened while the thread's last one is under way",
       [] {
         return houseStart()
             .say(kIn1, kOpenIn)    // 2
             .critical(kIn1, 0, 2)  // 3
             .countIn(kIn1, 1)      // 4
             .say(kIn1, kOpenIn);   // 5
       },
       house(),
       "opens an operation while its operation from line 2 is still under way",
       {{2, "ind1", "ind1 begins an operation here"},
        {5, "ind1", "ind1 opens another before that one has ended"}},
       {},
       false},
  };
  return table;
}

const Violation* findViolation(const CheckReport& r, const char* message) {
  for (const Violation& v : r.violations) {
    if (v.what.find(message) != std::string::npos) {
      return &v;
    }
  }
  return nullptr;
}

void expectStory(const char* name, const char* how, const CheckReport& r, const char* message,
                 const std::vector<Told>& told) {
  const Violation* v = findViolation(r, message);
  ASSERT_NE(v, nullptr) << name << " (" << how << "): no violation says \"" << message << "\" in:\n"
                        << r.describe();
  ASSERT_EQ(v->story.size(), told.size()) << name << " (" << how << "):\n" << r.describe();
  for (size_t i = 0; i < told.size(); ++i) {
    const logcheck::StoryLine& s = v->story[i];
    EXPECT_EQ(s.line, told[i].line) << name << " (" << how << "), step " << i << ":\n"
                                    << r.describe();
    EXPECT_EQ(s.thread, told[i].thread) << name << " (" << how << "), step " << i;
    EXPECT_NE(s.what.find(told[i].what), std::string::npos)
        << name << " (" << how << "), step " << i << ": wanted \"" << told[i].what << "\" in \""
        << s.what << "\"";
  }
}

TEST(StoryTest, EachViolationTellsTheLinesThatLedToIt) {
  for (const StoryCase& c : cases()) {
    const Script s = c.script();
    expectStory(c.name, "writers known", checkPieces(s.pieces(), c.options), c.message, c.known);
    if (c.plainAlike) {
      expectStory(c.name, "plain bytes", checkLog(s.bytes(), c.options), c.message, c.plain);
    }
  }
}

// A drive-in started second may run first: its name is its place among all
// the drive-ins of the log, not among those that have written so far.
TEST(StoryTest, NamesAThreadAmongAllTheLogsThreadsEvenBeforeTheOthersWrite) {
  const Script s = houseStart()
                       .say(kIn2, kOpenIn)
                       .countIn(kIn2, 1)  // no critical-section line before it
                       .say(kIn2, kCloseIn)
                       .driveOut(kUd, 1)
                       .driveIn(kIn1, 0, 2);
  const CheckReport r = checkPieces(s.pieces(), house());
  const Violation* v = findViolation(r, "writes a count line without the critical-section line");
  ASSERT_NE(v, nullptr) << r.describe();
  EXPECT_EQ(v->thread, "ind2") << r.describe();
  EXPECT_EQ(v->what.rfind("ind2 ", 0), 0U) << v->what;
}

// The report's text: each violation's story under it, indented, so that a
// reader of phus-logcheck sees the lines without the page.
TEST(StoryTest, TheReportShowsEachStoryUnderItsViolation) {
  const CheckReport r = checkLog(ifRace().bytes(), house());
  const std::string text = r.describe();
  const std::string expected =
      "(line 23): count 3 above the house's 2 places\n"
      "    line 13: a drive-in finds the house full and begins to wait\n"
      "    line 16: a drive-in finds the house full and begins to wait\n"
      "    line 18: the drive-out takes a car out: 1 car, one place free\n";
  EXPECT_NE(text.find(expected), std::string::npos) << text;
}

}  // namespace
