// One fault, one report: once a house has gone wrong, the rules follow the
// count that the house itself shows, so that every later line is judged
// against the house and not against a count that only the rules still hold.
// Small logs of the faults of a house whose drive-out changes the count
// without the mutex, each with every violation it must give and no other.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checker/LogChecker.h"
#include "tests/checker/LogText.h"

namespace {

using namespace logtext;
using logcheck::checkLog;
using logcheck::checkPieces;
using logcheck::CheckReport;

constexpr int kUd = 1;
constexpr int kIn1 = 2;
constexpr int kIn2 = 3;

Script houseStart() {
  return Script().say(0, "CreateMutex '").say(0, "_QelMutexMonitor_PHUS_1").say(0, "'\n");
}

struct OneFaultCase {
  const char* name;
  Script script;
  // A piece of each violation's message, in the order they are found.
  std::vector<const char*> known;  // with the writers known
  std::vector<const char*> plain;  // from the bytes alone
  bool plainAlike = true;          // false: the bytes alone are another log
};

void expectExactly(const char* name, const char* how, const CheckReport& r,
                   const std::vector<const char*>& wanted) {
  ASSERT_EQ(r.totalViolations, wanted.size()) << name << " (" << how << "):\n" << r.describe();
  for (size_t i = 0; i < wanted.size(); ++i) {
    EXPECT_NE(r.violations[i].what.find(wanted[i]), std::string::npos)
        << name << " (" << how << "), violation " << i << ": wanted \"" << wanted[i] << "\" in\n"
        << r.describe();
  }
}

TEST(OneFaultTest, EachFaultIsReportedOnceAndTheLinesAfterItAgainstTheHouse) {
  const std::vector<OneFaultCase> cases = {
      {"a drive-in reads the count that the drive-out lowered; the drive-out's line shows the "
       "drive-in's car",
       houseStart()
           .driveIn(kIn1, 0, 2)   // 2-5
           .say(kUd, kOpenOut)    // 6: lowers the count without the mutex
           .say(kIn2, kOpenIn)    // 7
           .critical(kIn2, 0, 2)  // 8: the house says 0, the lines 1
           .countIn(kIn2, 1)      // 9: one more than the house showed
           .say(kIn2, kCloseIn)
           .countOut(kUd, 1)  // 11: the drive-out's car was out of line 8's count already
           .say(kUd, kCloseOut)
           .driveIn(kIn1, 1, 2),  // the count the house shows from then on
       {"critical-section line shows biler= 0 while the house holds 1"},
       {"critical-section line shows biler= 0 while the house holds 1"}},
      {"the drive-out's line after a drive-in refilled the house that it emptied a place of",
       houseStart()
           .driveIn(kIn1, 0, 2)
           .driveIn(kIn1, 1, 2)  // full
           .say(kUd, kOpenOut)   // lowers the count without the mutex
           .say(kIn2, kOpenIn)
           .say(kIn2, kCriticalHead + "1 pladser 2\n")
           .countIn(kIn2, 2)
           .say(kIn2, kFull)
           .say(kIn2, kCloseIn)
           .countOut(kUd, 2)  // its car was out of the count before
           .say(kUd, kCloseOut)
           .say(kIn1, kOpenIn)
           .critical(kIn1, 2, 2)
           .say(kIn1, kFullWait),
       {"critical-section line shows biler= 1 while the house holds 2"},
       {"critical-section line shows biler= 1 while the house holds 2"}},
      {"another drive-in's whole operation inside the drive-out's count line, whose number is "
       "then stale; the drive-in that comes next finds the house full",
       houseStart()
           .driveIn(kIn1, 0, 2)
           .driveIn(kIn1, 1, 2)      // full
           .say(kUd, kOpenOut)       // lowers the count to 1 without the mutex
           .say(kUd, kCountOutHead)  // begun; the number comes later
           .say(kIn2, kOpenIn)       // between its pieces, allowed
           .critical(kIn2, 1, 2)     // a line under the mutex: the collision
           .countIn(kIn2, 2)         // full again
           .say(kIn2, kFull)
           .say(kIn2, kCloseIn)
           .say(kUd, "1")  // read before the drive-in's car came
           .say(kUd, " biler\n")
           .say(kUd, kCloseOut)
           .say(kIn1, kOpenIn)
           .critical(kIn1, 2, 2)  // the house holds 2 all along
           .say(kIn1, kFullWait)
           .say(kIn1, kFullWait)
           .say(kIn1, kFullWait),
       {"ind2 wrote \"Start paa bil koerer ind - Critical section biler= \" between the pieces "
        "of ud's line \"Bil koert ud nu - der er nu \""},
       {},
       false},
      {"two lines under the mutex that split each other are one collision",
       houseStart()
           .driveIn(kIn1, 0, 2)
           .say(kUd, kOpenOut)
           .say(kUd, kCountOutHead)
           .say(kIn1, kOpenIn)
           .say(kIn1, kCriticalHead)
           .say(kUd, "0")
           .say(kIn1, "0")
           .say(kUd, " biler\n")
           .say(kUd, kEmpty)
           .say(kIn1, " pladser ")
           .say(kIn1, "2")
           .say(kIn1, "\n")
           .countIn(kIn1, 1)
           .say(kIn1, kCloseIn)
           .say(kUd, kCloseOut),
       {"ind1 wrote \"Start paa bil koerer ind - Critical section biler= \" between the pieces "
        "of ud's line"},
       {},
       false},
      {"the drive-out lowers the count while a drive-in waits in the full house; the "
       "drive-in's count line shows it",
       houseStart()
           .driveIn(kIn1, 0, 2)
           .driveIn(kIn1, 1, 2)   // full
           .say(kUd, kOpenOut)    // lowers the count to 1 without the mutex
           .say(kIn2, kOpenIn)    //
           .critical(kIn2, 1, 2)  // shows it
           .countIn(kIn2, 2)
           .say(kIn2, kFull)
           .say(kIn2, kCloseIn)
           .say(kIn1, kOpenIn)
           .critical(kIn1, 2, 2)
           .say(kIn1, kFullWait)
           .countOut(kUd, 2)  // its car was out of line 12's count already
           .say(kUd, kCloseOut)
           .say(kUd, kOpenOut)  // lowers it again
           .countIn(kIn1, 2)    // the waiting drive-in's count shows the place
           .say(kIn1, kFull)
           .say(kIn1, kCloseIn)
           .countOut(kUd, 2)  // and the drive-out's the drive-in's car
           .say(kUd, kCloseOut),
       {"critical-section line shows biler= 1 while the house holds 2",
        "drive-in count 2 after 2; a drive-in adds one car"},
       {"critical-section line shows biler= 1 while the house holds 2",
        "drive-in count 2 after 2; a drive-in adds one car"}},
      {"the drive-out's count line written while a drive-in holds the mutex shows that "
       "drive-in's car",
       houseStart()
           .driveIn(kIn1, 0, 2)   // 1 car
           .say(kUd, kOpenOut)    // lowers it to 0 without the mutex
           .say(kIn1, kOpenIn)    //
           .critical(kIn1, 0, 2)  // shows it, and adds its car
           .countOut(kUd, 1)      // reads the drive-in's car
           .say(kUd, kCloseOut)
           .countIn(kIn1, 1)
           .say(kIn1, kCloseIn)
           .driveIn(kIn2, 1, 2),
       {"critical-section line shows biler= 0 while the house holds 1",
        "expected the waiting line or the count line that must follow the critical-section "
        "line"},
       {"critical-section line shows biler= 0 while the house holds 1",
        "expected the waiting line or the count line that must follow the critical-section "
        "line"}},
      {"a drive-in waits in a house that the fault of another made over full",
       houseStart()
           .driveIn(kIn1, 0, 2)
           .driveIn(kIn1, 1, 2)  // full
           .say(kIn2, kOpenIn)
           .critical(kIn2, 2, 2)
           .say(kIn2, kFullWait)
           .say(kIn1, kOpenIn)
           .critical(kIn1, 2, 2)
           .say(kIn1, kFullWait)
           .driveOut(kUd, 2)
           .countIn(kIn1, 2)
           .say(kIn1, kFull)
           .say(kIn1, kCloseIn)
           .countIn(kIn2, 3)  // without testing again
           .say(kIn2, kFull)
           .say(kIn2, kCloseIn)
           .say(kIn1, kOpenIn)
           .critical(kIn1, 3, 2)
           .say(kIn1, kFullWait),  // right for a house of 3 cars
       {"count 3 above the house's 2 places"},
       {"count 3 above the house's 2 places"}},
      {"a drive-out waits in a house that the fault of another emptied below 0",
       houseStart()
           .driveIn(kIn1, 0, 2)
           .driveOut(kUd, 1)
           .say(kUd, kOpenOut)
           .countOut(kUd, -1)  // a car that is not there
           .say(kUd, kEmpty)
           .say(kUd, kCloseOut)
           .say(kUd, kOpenOut)
           .say(kUd, kEmptyWait),  // right for a house of -1 cars
       {"count -1 below 0"},
       {"count -1 below 0"}},
      {"the drive-out's \"P-hus tomt\", owed when a drive-in took the mutex, comes late",
       houseStart()
           .driveIn(kIn1, 0, 2)
           .say(kUd, kOpenOut)
           .countOut(kUd, 0)  // owes "P-hus tomt", and lets go of the mutex
           .say(kIn2, kOpenIn)
           .critical(kIn2, 0, 2)  // the collision
           .say(kUd, kEmpty)      // the debt, paid late
           .say(kUd, kCloseOut)
           .countIn(kIn2, 1)
           .say(kIn2, kCloseIn),
       {"expected \"P-hus tomt\", which must follow the count line on line 7 that reached 0, "
        "found the critical-section line"},
       {"expected \"P-hus tomt\", which must follow the count line on line 7 that reached 0, "
        "found the critical-section line"}},
  };
  for (const OneFaultCase& c : cases) {
    expectExactly(c.name, "writers known", checkPieces(c.script.pieces(), house()), c.known);
    if (c.plainAlike) {
      expectExactly(c.name, "plain bytes", checkLog(c.script.bytes(), house()), c.plain);
    }
  }
}

// A line lost in the bytes (a count line garbled by what came into it): each
// rule tells it once, and the lines after it are judged as the house shows
// them, not against the line that never came.
TEST(OneFaultTest, ALostCountLineIsToldOnceInThePlainBytes) {
  const Script s = houseStart()
                       .driveIn(kIn1, 0, 3)
                       .driveIn(kIn1, 1, 3)  // 2 cars
                       .say(kUd, kOpenOut)
                       .say(kUd, kCountOutHead + "?? biler\n")  // garbled: lowers to 1 unseen
                       .say(kUd, kCloseOut)
                       .driveIn(kIn2, 1, 3)  // the house shows 1
                       .driveOut(kUd, 2)
                       .driveOut(kUd, 1)
                       .driveIn(kIn1, 0, 3)
                       .driveOut(kUd, 1);
  const CheckReport r = checkLog(s.bytes(), house(3));
  ASSERT_EQ(r.totalViolations, 3U) << r.describe();
  EXPECT_NE(r.violations[1].what.find("drive-out closing line without a drive-out count line"),
            std::string::npos)
      << r.describe();
  EXPECT_NE(
      r.violations[2].what.find("critical-section line shows biler= 1 while the house holds 2"),
      std::string::npos)
      << r.describe();
}

// A count that no operation under way explains: the house's own count is the
// count from then on, right or wrong, and not a fault on every later line.
TEST(OneFaultTest, AfterACountThatNothingExplainsTheHouseIsFollowed) {
  const Script s = houseStart()
                       .driveIn(kIn1, 0, 9)
                       .say(kIn2, kOpenIn)
                       .critical(kIn2, 5, 9)  // four cars that no line brought
                       .countIn(kIn2, 6)
                       .say(kIn2, kCloseIn)
                       .driveOut(kUd, 6)
                       .driveIn(kIn1, 5, 9);
  for (const CheckReport& r : {checkPieces(s.pieces(), house(9)), checkLog(s.bytes(), house(9))}) {
    expectExactly("four cars from nowhere", "each front end", r,
                  {"critical-section line shows biler= 5 while the house holds 1"});
  }
}

}  // namespace
