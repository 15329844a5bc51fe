// The checker on plain bytes of standard output: small logs, each built to be
// a legal run or to hold one fault at a known place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checker/LogChecker.h"
#include "tests/checker/LogText.h"

namespace {

using namespace logtext;
using logcheck::checkLog;
using logcheck::CheckOptions;
using logcheck::CheckReport;
using logcheck::OeEncoding;

// A fixture log with at most one '^': where the first violation found must
// be. The '^' is no byte of the log.
struct LogCase {
  const char* name;
  // The offset of the '^' is the offset of the byte that follows it once it is removed. Only the
  // first '^' is taken out, so a row holds one at most, and none when fragment is nullptr.
  std::string marked;
  CheckOptions options;
  const char* fragment;  // nullptr: the log is clean
};

// Works on its own copy of the options, so it can wrap house() or run() inside a table row. A log
// that stops in the middle of a line is then no fault.
CheckOptions partial(CheckOptions o) {
  o.complete = false;
  return o;
}
// Swaps the accepted spelling of the o-slash rather than adding one: with this set, the single
// byte F8 is a fault, just as C3 B8 is without it.
CheckOptions utf8(CheckOptions o) {
  o.oe = OeEncoding::kUtf8;
  return o;
}
// Turns an operation opened after "Vent paa exit" from legal into a fault. The same log stands in
// AcceptsLegalWholeRuns without it and in CatchesPhaseFaults with it.
CheckOptions strictStop(CheckOptions o) {
  o.strictStop = true;
  return o;
}

// One letter each, so that the tables of cases below stay readable.
const std::string H = kCreate;  // NOLINT(readability-identifier-naming): a house's log begins so
// Built at start-up from the header's inline strings. Those are defined earlier in this
// translation unit, so they are initialised before H, W and kRunEnd read them; the include has to
// stay above.
const std::string W =           // NOLINT(readability-identifier-naming): a whole run's opening
    kTest + kCreate + kStartPrompt;
// The stop prompt is left out, so that a case can put car lines between it and this ending. The
// order matters: the mutex closed before "Vent paa exit" is itself a fault below.
const std::string kRunEnd = kVent + kClosed + kEndPrompt;

// Checks one case: clean, or the first violation found at the '^' with
// the fragment in its message.
void expectCase(const LogCase& c, const CheckReport& report, size_t at) {
  if (c.fragment == nullptr) {
    EXPECT_TRUE(report.ok()) << c.name << ":\n" << report.describe();
    return;
  }
  // A failed ASSERT returns from this helper alone, so runCases still goes on to the next row of
  // the table.
  ASSERT_FALSE(report.ok()) << c.name << ": not caught";
  // front() on an empty vector is undefined, and ok() being false does not by itself show that a
  // violation was stored.
  ASSERT_FALSE(report.violations.empty()) << c.name;
  for (const logcheck::Violation& v : report.violations) {
    EXPECT_FALSE(speaksOfInternals(v)) << c.name << ":\n" << report.describe();
  }
  const logcheck::Violation& first = report.violations.front();
  EXPECT_EQ(first.offset, at) << c.name << ":\n" << report.describe();
  EXPECT_NE(first.what.find(c.fragment), std::string::npos)
      << c.name << ": wanted \"" << c.fragment << "\" in:\n"
      << report.describe();
}

void runCases(const std::vector<LogCase>& cases) {
  for (const LogCase& c : cases) {
    std::string log = c.marked;
    // H is 38 bytes long, so in H + "^" + kVent the marker is found at 38. Once it is erased, the
    // V of kVent stands at 38, which is the offset the violation must carry.
    const size_t at = log.find('^');
    if (at != std::string::npos) {
      log.erase(at, 1);
    }
    // Guards the table itself: a fault row without '^' or a clean row with one is a mistake in the
    // fixture. This ASSERT returns from runCases, so the rows after such a mistake are not run.
    ASSERT_EQ(c.fragment == nullptr, at == std::string::npos) << c.name << ": fixture marker";
    expectCase(c, checkLog(log, c.options), at);
  }
}

// Legal logs of a house driven directly, two places.
TEST(CheckLogTest, AcceptsLegalHouseLogs) {
  // In the race for the last place both drive-ins read 2 of 2 and wait. After driveOut(2) the
  // count is 1, so one of them counts to 2 with no new critical-section line; the other finds the
  // house full, writes the waiting line again and counts after the next drive-out. Rows that end
  // in a waiting line are legal even without partial(), since the stop may cut a wait short.
  runCases({
      {"fills and empties", H + driveIn(0, 2) + driveIn(1, 2) + driveOut(2) + driveOut(1), house(),
       nullptr},
      {"the first drive-out waits for the first drive-in",
       H + kOpenOut + kEmptyWait + driveIn(0, 2) + countOut(0) + kEmpty + kCloseOut, house(),
       nullptr},
      {"a drive-in into a full house counts without a second critical-section line",
       H + driveIn(0, 2) + driveIn(1, 2) + kOpenIn + critical(2, 2) + kFullWait + driveOut(2) +
           countIn(2) + kFull + kCloseIn,
       house(), nullptr},
      {"two drive-ins race for the last place and the loser waits again",
       H + driveIn(0, 2) + driveIn(1, 2) + kOpenIn + critical(2, 2) + kFullWait + kOpenIn +
           critical(2, 2) + kFullWait + driveOut(2) + countIn(2) + kFull + kCloseIn + kFullWait +
           driveOut(2) + countIn(2) + kFull + kCloseIn,
       house(), nullptr},
      {"waits cut short by the stop end without closing lines",
       H + driveIn(0, 2) + driveIn(1, 2) + kOpenIn + critical(2, 2) + kFullWait, house(), nullptr},
      {"an empty house's drive-out cut short", H + kOpenOut + kEmptyWait + kEmptyWait, house(),
       nullptr},
      {"remark and closing line", H + kRemark + driveIn(0, 2) + kClosed, house(), nullptr},
      {"a later house of the process has another sequence number",
       "CreateMutex '_QelMutexMonitor_PHUS_3'\n" + driveIn(0, 2) +
           "Mutex '_QelMutexMonitor_PHUS_3' Closed\n",
       house(), nullptr},
      {"the driver's house of ten places", H + driveIn(0, 10) + driveIn(1, 10) + driveOut(2),
       house(10), nullptr},
      {"UTF-8 o-slash when the log goes to a terminal",
       H + kOpenOut + kEmptyWaitUtf8 + driveIn(0, 2) + countOut(0) + kEmpty + kCloseOut,
       utf8(house()), nullptr},
  });
}

// The pieces of the critical-section line and the count lines with other
// threads' single-insertion lines between them.
TEST(CheckLogTest, AcceptsLegalInterleavings) {
  // A critical-section line has five pieces and a count line three, which gives four gaps and two.
  // In the second row each of the four gaps takes an opening line, so three drive-ins and two
  // drive-outs are under way at once. They finish with the counts 1, 0, 1, 2, 1. The last row
  // shows that the stop prompt and "Vent paa exit" may stand in such gaps too.
  runCases({
      {"a drive-out's closing line inside a drive-in's count line",
       H + driveIn(0, 2) + kOpenOut + countOut(0) + kEmpty + kOpenIn + critical(0, 2) +
           kCountInHead + kCloseOut + "1 biler\n" + kCloseIn,
       house(), nullptr},
      {"an opening line in every gap of the critical-section line",
       H + kOpenIn + kCriticalHead + kOpenOut + "0" + kOpenIn + " pladser " + kOpenOut + "2" +
           kOpenIn + "\n" + countIn(1) + kCloseIn + countOut(0) + kEmpty + kCloseOut +
           critical(0, 2) + countIn(1) + kCloseIn + critical(1, 2) + countIn(2) + kFull + kCloseIn +
           countOut(1) + kCloseOut,
       house(), nullptr},
      {"several lines in one gap of a drive-out's count line",
       H + driveIn(0, 2) + kOpenOut + kOpenIn + kCountOutHead + "0" + kOpenIn + kOpenIn +
           " biler\n" + kEmpty + kCloseOut + critical(0, 2) + countIn(1) + kCloseIn +
           critical(1, 2) + countIn(2) + kFull + kCloseIn + critical(2, 2) + kFullWait,
       house(), nullptr},
      {"the driver's lines inside multi-piece lines of a whole run",
       W + driveIn(0, 2) + kOpenIn + kCriticalHead + kStopPrompt + "1 pladser 2\n" + kCountInHead +
           kVent + "2 biler\n" + kFull + kCloseIn + kClosed + kEndPrompt,
       run(), nullptr},
  });
}

TEST(CheckLogTest, AcceptsLegalWholeRuns) {
  // In the first row three operations open before the first critical-section line. The counts go
  // 1, 0, 1: the waiting drive-out takes the first car away, and the second drive-in finds
  // critical(0, 2) again. One car is left when the run ends, which is no fault.
  runCases({
      {"input at its end: the threads do one operation each",
       W + kStopPrompt + kOpenOut + kEmptyWait + kOpenIn + kOpenIn + critical(0, 2) + countIn(1) +
           kCloseIn + countOut(0) + kEmpty + kCloseOut + critical(0, 2) + countIn(1) + kCloseIn +
           kRunEnd,
       run(), nullptr},
      {"no thread looked before the stop", W + kStopPrompt + kRunEnd, run(), nullptr},
      {"a second copy writes the remark",
       kTest + kCreate + kRemark + kStartPrompt + driveIn(0, 2) + kStopPrompt + kRunEnd, run(),
       nullptr},
      {"a drive-out still waiting is cut short", W + kOpenOut + kEmptyWait + kStopPrompt + kRunEnd,
       run(), nullptr},
      {"an operation opened after Vent paa exit without strictStop",
       W + kStopPrompt + kVent + kOpenOut + kEmptyWait + kClosed + kEndPrompt, run(), nullptr},
      {"the ten-place house", W + driveIn(0, 10) + kStopPrompt + driveOut(1) + kRunEnd, run(10),
       nullptr},
  });
}

// A log cut short: a running program's output so far.
TEST(CheckLogTest, ChecksPrefixesOfRunningPrograms) {
  // Some cuts appear both with partial() and as complete logs. After countIn(2) in a house of 2
  // the line "P-hus fuld" is still due: a partial log may yet get it, while a complete one is
  // faulted at its very end, where the '^' is the last character. A line broken off in the middle
  // is reported at its first byte instead.
  runCases({
      {"partial: ends inside a count line",
       H + driveIn(0, 2) + kOpenIn + critical(1, 2) + kCountInHead, partial(house()), nullptr},
      {"partial: ends inside the text of a line", H + "Start paa bil ko", partial(house()),
       nullptr},
      {"partial: ends between interleaved pieces", H + kOpenIn + kCriticalHead + kOpenOut + "0",
       partial(house()), nullptr},
      {"partial: ends before P-hus fuld", H + driveIn(0, 2) + kOpenIn + critical(1, 2) + countIn(2),
       partial(house()), nullptr},
      {"partial: a run still going", W + driveIn(0, 2) + kOpenOut, partial(run()), nullptr},
      {"partial: still waiting for the Start answer", kTest + kCreate + kStartPrompt,
       partial(run()), nullptr},
      {"complete: ends inside a line", H + driveIn(0, 2) + "^Start paa bil ko", house(),
       "ends inside"},
      {"complete: ends before the count line", H + kOpenIn + critical(0, 2) + "^", house(),
       "the waiting line or the count line"},
      {"complete: ends before P-hus fuld",
       H + driveIn(0, 2) + kOpenIn + critical(1, 2) + countIn(2) + "^", house(), "\"P-hus fuld\""},
      {"complete: a run ends while the cars drive", W + driveIn(0, 2) + "^", run(), "Signal stop"},
      {"complete: a run without its last prompt", W + kStopPrompt + kVent + kClosed + "^", run(),
       "Afsluttet"},
      {"complete: a drive-in never got the mutex", H + kOpenIn + "^", house(),
       "never wrote the critical-section line"},
      {"complete: a drive-in counted but never closed",
       H + kOpenIn + critical(0, 2) + countIn(1) + "^", house(), "never wrote the closing line"},
  });
}

// The state table: counts, bounds, "P-hus fuld" and "P-hus tomt", waits.
TEST(CheckLogTest, CatchesStateTableFaults) {
  // A wrong number or a false wait is reported at the line that shows it. A missing "P-hus fuld"
  // or "P-hus tomt" comes out later: opening and closing lines are written outside the mutex and
  // may belong to other threads, so the '^' stands before the next line written under the mutex.
  // With countIn(2) + kCloseIn + kOpenOut + countOut(1), that is countOut(1).
  runCases({
      {"count steps by two", H + kOpenIn + critical(0, 2) + "^" + countIn(2) + kFull + kCloseIn,
       house(), "adds one car"},
      {"drive-out count does not go down",
       H + driveIn(0, 2) + kOpenOut + "^" + countOut(1) + kCloseOut, house(), "takes one car"},
      {"a drive-in into a full house",
       H + driveIn(0, 2) + driveIn(1, 2) + kOpenIn + critical(2, 2) + "^" + countIn(3) + kFull +
           kCloseIn,
       house(), "above the house's 2 places"},
      {"a waiter that does not test again drives into a full house",
       H + driveIn(0, 2) + driveIn(1, 2) + kOpenIn + critical(2, 2) + kFullWait + kOpenIn +
           critical(2, 2) + kFullWait + driveOut(2) + countIn(2) + kFull + kCloseIn + "^" +
           countIn(3) + kFull + kCloseIn,
       house(), "above the house's 2 places"},
      {"a drive-out from an empty house", H + kOpenOut + "^" + countOut(-1) + kEmpty + kCloseOut,
       house(), "below 0"},
      {"P-hus fuld missing",
       H + driveIn(0, 2) + kOpenIn + critical(1, 2) + countIn(2) + kCloseIn + kOpenOut + "^" +
           countOut(1) + kCloseOut,
       house(), "expected \"P-hus fuld\""},
      {"P-hus fuld too early", H + kOpenIn + critical(0, 2) + countIn(1) + "^" + kFull + kCloseIn,
       house(), "not right after"},
      {"P-hus tomt missing",
       H + driveIn(0, 2) + kOpenOut + countOut(0) + kCloseOut + kOpenIn + "^" + critical(0, 2) +
           countIn(1) + kCloseIn,
       house(), "expected \"P-hus tomt\""},
      {"P-hus tomt while cars are parked",
       H + driveIn(0, 2) + driveIn(1, 2) + kOpenOut + countOut(1) + "^" + kEmpty + kCloseOut,
       house(), "not right after"},
      {"P-hus tomt once too often",
       H + kOpenOut + kEmptyWait + driveIn(0, 2) + countOut(0) + kEmpty + "^" + kEmpty + kCloseOut,
       house(), "not right after"},
      {"a drive-in waits in a house with room", H + kOpenIn + critical(0, 2) + "^" + kFullWait,
       house(), "waits only in a full house"},
      {"a drive-out waits in a house with cars", H + driveIn(0, 2) + kOpenOut + "^" + kEmptyWait,
       house(), "waits only in an empty house"},
      {"critical-section line shows a stale count",
       H + driveIn(0, 2) + kOpenIn + "^" + critical(0, 2) + countIn(1) + kCloseIn, house(),
       "shows biler= 0 while the house holds 1"},
      {"critical-section line shows other places",
       H + kOpenIn + "^" + critical(0, 3) + countIn(1) + kCloseIn, house(), "shows pladser 3"},
      {"UTF-8 o-slash in a single-byte log", H + kOpenOut + "^" + kEmptyWaitUtf8, house(),
       "written as UTF-8"},
      {"single-byte o-slash in a UTF-8 log", H + kOpenOut + "^" + kEmptyWait, utf8(house()),
       "written as the byte F8"},
  });
}

// Which line may follow which, told apart without knowing the writers.
TEST(CheckLogTest, CatchesOrderFaults) {
  // With bytes alone these faults show as lines that no operation under way could have written. In
  // the first row the one open drive-in has used up its critical-section line before waiting,
  // hence a message about no open drive-in. For the repeated wait the house is full, so the count
  // is no ground for objection; the lack of a waiter is.
  runCases({
      {"a drive-in that waited writes a second critical-section line",
       H + driveIn(0, 2) + driveIn(1, 2) + kOpenIn + critical(2, 2) + kFullWait + driveOut(2) +
           "^" + critical(1, 2) + countIn(2) + kFull + kCloseIn,
       house(), "without an open drive-in"},
      {"a count line without the critical-section line", H + kOpenIn + "^" + countIn(1) + kCloseIn,
       house(), "without its critical-section line"},
      {"a repeated wait with no drive-in waiting",
       H + driveIn(0, 2) + driveIn(1, 2) + kOpenIn + "^" + kFullWait, house(),
       "no drive-in is waiting"},
      {"the critical-section line followed by another thread's mutex line",
       H + kOpenOut + kOpenIn + critical(0, 2) + "^" + kEmptyWait, house(),
       "expected the waiting line or the count line"},
      {"a drive-in closes before it counts", H + kOpenIn + "^" + kCloseIn, house(),
       "without a drive-in count line"},
      {"a drive-out closes before it counts", H + kOpenOut + "^" + kCloseOut, house(),
       "without a drive-out count line"},
      {"a drive-out counts without opening",
       H + driveIn(0, 2) + "^" + countOut(0) + kEmpty + kCloseOut, house(),
       "without an open drive-out"},
      {"a drive-out waits without opening", H + "^" + kEmptyWait, house(),
       "without an open drive-out"},
      {"a critical-section line without opening", H + "^" + critical(0, 2) + countIn(1) + kCloseIn,
       house(), "without an open drive-in"},
  });
}

// The pieces of a multi-piece line may only be split by single-insertion
// lines written outside the mutex; anything else is a fault of the text.
TEST(CheckLogTest, CatchesTextAndInterleavingFaults) {
  // The '^' sits where the text goes wrong, which may be in the middle of a line: for "^x biler"
  // it is the place of the number, after kCountInHead. When a foreign line splits another, it is
  // the start of the intruder. In the last row, where the line feed is missing, it is the start of
  // the line that did not end.
  runCases({
      {"P-hus fuld between the pieces of a count line",
       H + kOpenIn + critical(0, 2) + kCountInHead + "^" + kFull + "1 biler\n" + kCloseIn, house(),
       "between the pieces"},
      {"another count line between the pieces of a count line",
       H + driveIn(0, 2) + kOpenOut + kOpenIn + critical(1, 2) + kCountInHead + "^" + countOut(0) +
           "2 biler\n" + kFull + kCloseIn,
       house(), "between the pieces"},
      {"a waiting line between the pieces of the critical-section line",
       H + kOpenOut + kOpenIn + kCriticalHead + "0 pladser " + "^" + kEmptyWait + "2\n" +
           countIn(1) + kCloseIn,
       house(), "between the pieces"},
      {"a CreateMutex line between the pieces",
       H + kOpenIn + kCriticalHead + "^" + kCreate + "0 pladser 2\n", house(),
       "between the pieces"},
      {"an unrecognised line", H + "^Bil kom ind\n" + driveIn(0, 2), house(), "unrecognised line"},
      {"a fatal error line of the kit",
       kTest + "^Error ved create mutex "
               "'_QelMutexMonitor_PHUS_1'\n",
       run(), "unrecognised line"},
      {"text where the count belongs", H + kOpenIn + critical(0, 2) + kCountInHead + "^x biler\n",
       house(), "unexpected text"},
      {"a count with fill characters", H + kOpenIn + kCriticalHead + "^ 0 pladser 2\n", house(),
       "unexpected text"},
      {"a count with leading zeros", H + kOpenIn + kCriticalHead + "^00 pladser 2\n", house(),
       "leading zeros"},
      {"the o-slash replaced by o", H + kOpenOut + "^P-hus tomt udkorsel venter\n", house(),
       "unrecognised line"},
      {"a line feed missing",
       H + kOpenIn +
           "^Start paa bil koerer ind - Critical section "
           "biler= 0 pladser 2Bil koert ind nu",
       house(), "ends inside"},
  });
}

// The frame of a house's log and the phases of a whole run.
TEST(CheckLogTest, CatchesPhaseFaults) {
  // A directly driven house may have another sequence number, as long as its closing line names
  // the mutex it created; a whole run must create the one ending in 1. For the empty log the '^'
  // is the entire text, so the expected offset is 0. A missing line is reported at the line found
  // in its place.
  runCases({
      {"a house's log without its CreateMutex line", "^" + driveIn(0, 2), house(),
       "must begin with its CreateMutex line"},
      {"an empty house log", "^", house(), "no CreateMutex line"},
      {"a driver line in a house's log", H + "^" + kVent, house(), "driven without the driver"},
      {"a car line after the house's mutex was closed", H + driveIn(0, 2) + kClosed + "^" + kOpenIn,
       house(), "after the mutex was closed"},
      {"a closing line naming another mutex", H + "^Mutex '_QelMutexMonitor_PHUS_2' Closed\n",
       house(), "the house created"},
      {"a remark that is not right after CreateMutex", H + driveIn(0, 2) + "^" + kRemark, house(),
       "out of place"},
      {"a run without test", "^" + kCreate + kStartPrompt + kStopPrompt + kRunEnd, run(),
       "must begin with \"test\""},
      {"a run creating another mutex",
       kTest + "^CreateMutex '_QelMutexMonitor_PHUS_2'\n" + kStartPrompt + kStopPrompt + kRunEnd,
       run(), "expected \"_QelMutexMonitor_PHUS_1\""},
      {"a car line before the Start prompt",
       kTest + kCreate + "^" + kOpenOut + kEmptyWait + kStartPrompt + kStopPrompt + kRunEnd, run(),
       "before the Start prompt"},
      {"the Start prompt missing", kTest + kCreate + "^" + kStopPrompt + kRunEnd, run(),
       "the Start prompt must follow"},
      {"Signal stop shown twice", W + kStopPrompt + "^" + kStopPrompt + kRunEnd, run(),
       "shown a second time"},
      {"Vent paa exit before Signal stop", W + "^" + kVent + kStopPrompt + kRunEnd, run(),
       "before the Signal stop prompt"},
      {"the mutex closed before Vent paa exit",
       W + kStopPrompt + "^" + kClosed + kVent + kEndPrompt, run(), "before \"Vent paa exit\""},
      {"a car line after the mutex was closed",
       W + kStopPrompt + kVent + kClosed + "^" + kOpenOut + kEndPrompt, run(),
       "after the mutex was closed"},
      {"a line after the last prompt", W + kStopPrompt + kRunEnd + "^" + kOpenIn, run(),
       "after the Afsluttet prompt"},
      {"an operation opened after Vent paa exit with strictStop",
       W + kStopPrompt + kVent + "^" + kOpenOut + kEmptyWait + kClosed + kEndPrompt,
       strictStop(run()), "after \"Vent paa exit\""},
  });
}

// The number of cars goes 1, 0, 1, 2, 1, 2 in this log, and a last drive-in then waits at 2 until
// the stop. The figures below can be read off that sequence.
TEST(CheckLogTest, CountsWhatTheLogShows) {
  const std::string log = kTest + kCreate + kRemark + kStartPrompt + kOpenOut + kEmptyWait +
                          driveIn(0, 2) + countOut(0) + kEmpty + kCloseOut + driveIn(0, 2) +
                          kOpenIn + kCriticalHead + kOpenOut + "1 pladser 2\n" + countIn(2) +
                          kFull + kCloseIn + countOut(1) + kCloseOut + kOpenIn + critical(1, 2) +
                          countIn(2) + kFull + kCloseIn + kOpenIn + critical(2, 2) + kFullWait +
                          kStopPrompt + kRunEnd;
  const CheckReport r = checkLog(log, run());
  ASSERT_TRUE(r.ok()) << r.describe();
  // Five drive-ins open, but the fifth stops at its waiting line, so four reach a count line.
  EXPECT_EQ(r.stats.driveIns, 4u);
  EXPECT_EQ(r.stats.driveOuts, 2u);
  // The count rises from 1 to 2 twice. The last drive-in meets a full house without filling it, so
  // it adds to fullWaitLines instead.
  EXPECT_EQ(r.stats.timesFull, 2u);
  EXPECT_EQ(r.stats.timesEmpty, 1u);
  EXPECT_EQ(r.stats.fullWaitLines, 1u);
  EXPECT_EQ(r.stats.emptyWaitLines, 1u);
  EXPECT_EQ(r.stats.unfinishedIn, 1u);  // the wait cut short
  EXPECT_EQ(r.stats.unfinishedOut, 0u);
  // This is the drive-out's opening line inside the critical-section line. Lines that fall between
  // whole lines, such as the drive-in during the first drive-out's wait, do not count.
  EXPECT_EQ(r.stats.interleavedLines, 1u);
  EXPECT_EQ(r.stats.maxBiler, 2);
  EXPECT_EQ(r.stats.finalBiler, 2);
  EXPECT_TRUE(r.stats.remark);
  EXPECT_EQ(r.stats.mutexName, "_QelMutexMonitor_PHUS_1");
}

// Five unrecognised lines surround a legal drive-in. The drive-in adds no violation, so the
// checker finds its place again after a bad line.
TEST(CheckLogTest, ReportsLinesAndCapsTheViolations) {
  const std::string log = H + "a\nb\n" + driveIn(0, 2) + "c\nd\ne\n";
  CheckOptions o = house();
  // Limits what is stored, not what is counted: totalViolations still goes to 5.
  o.maxViolations = 2;
  const CheckReport r = checkLog(log, o);
  EXPECT_EQ(r.totalViolations, 5u);
  ASSERT_EQ(r.violations.size(), 2u);
  EXPECT_EQ(r.violations[0].line, 2u);
  EXPECT_EQ(r.violations[1].line, 3u);
  EXPECT_EQ(r.violations[1].offset, H.size() + 2);
  EXPECT_NE(r.describe().find("... and 3 more"), std::string::npos) << r.describe();
}

}  // namespace
