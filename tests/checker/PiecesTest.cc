// The checker when every insertion and its thread are known: the per-thread
// protocol and the interleaving rule, piece by piece.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "checker/LogChecker.h"
#include "tests/checker/LogText.h"

namespace {

using namespace logtext;
using logcheck::CarKind;
using logcheck::checkLog;
using logcheck::CheckOptions;
using logcheck::checkPieces;
using logcheck::CheckReport;
using logcheck::LineKind;

// One row of the tables below. The script is a function, so each test builds its own copy, and
// whether `fragment` is null decides if `expectCase` wants a clean report or a violation at the
// marked offset.
struct PiecesCase {
  const char* name;
  std::function<Script()> script;  // mark() where the first violation must be
  CheckOptions options;
  const char* fragment;  // nullptr: clean
};

// Writes the mutex line as three insertions by writer 0, with none of a whole run's opening
// prompts, so scripts built on it are checked with `house()` rather than `run()`. RecordsEvents
// counts on these being pieces 0 to 2.
Script houseStart() {
  return Script().say(0, "CreateMutex '").say(0, "_QelMutexMonitor_PHUS_1").say(0, "'\n");
}

// A full house of two places, filled by ind1.
Script fullHouse() { return houseStart().driveIn(kIn1, 0, 2).driveIn(kIn1, 1, 2); }

// Each row must pass twice, as pieces with known writers and as plain bytes, so a script added
// here has to be legal under both readings.
const std::vector<PiecesCase>& legalCases() {
  static const std::vector<PiecesCase> cases = {
      {"lines of other threads between every kind of piece",
       [] {
         // Opening and closing lines may land inside another thread's line, but lines written
         // under the mutex may not. So ud and ind2 open in the middle of ind1's lines, while ud's
         // count line starts only after ind1's " biler\n", and ind2's critical-section line only
         // after ud has written `kEmpty`. The count goes 0, 1, 0, 1.
         return houseStart()
             .say(kIn1, kOpenIn)
             .say(kIn1, kCriticalHead)
             .say(kUd, kOpenOut)
             .say(kIn1, "0")
             .say(kIn1, " pladser ")
             .say(kIn1, "2")
             .say(kIn1, "\n")
             .say(kIn1, kCountInHead)
             .say(kIn2, kOpenIn)
             .say(kIn1, "1")
             .say(kIn1, " biler\n")
             .say(kUd, kCountOutHead)
             .say(kIn1, kCloseIn)
             .say(kUd, "0")
             .say(kUd, " biler\n")
             .say(kUd, kEmpty)
             .say(kIn2, kCriticalHead)
             .say(kIn2, "0")
             .say(kUd, kCloseOut)
             .say(kIn2, " pladser ")
             .say(kIn2, "2")
             .say(kIn2, "\n")
             .countIn(kIn2, 1)
             .say(kIn2, kCloseIn);
       },
       house(), nullptr},
      {"the first drive-out waits for the first drive-in",
       [] {
         // After its wait ud goes straight on to the count line, with no second opening line. The
         // drive-in makes the count 1 and ud brings it back to 0, which is why `kEmpty` must come
         // before the closing line.
         return houseStart()
             .say(kUd, kOpenOut)
             .say(kUd, kEmptyWait)
             .driveIn(kIn1, 0, 2)
             .countOut(kUd, 0)
             .say(kUd, kEmpty)
             .say(kUd, kCloseOut);
       },
       house(), nullptr},
      {"two drive-ins race for the last place",
       [] {
         // A woken waiter tests the count again. The first drive-out takes 2 to 1 and ind2 uses
         // that place, so ind1 finds 2 of 2 and writes a second waiting line, though no second
         // critical-section line. Only the next drive-out lets it in.
         return fullHouse()
             .say(kIn1, kOpenIn)
             .critical(kIn1, 2, 2)
             .say(kIn1, kFullWait)
             .say(kIn2, kOpenIn)
             .critical(kIn2, 2, 2)
             .say(kIn2, kFullWait)
             .driveOut(kUd, 2)
             .countIn(kIn2, 2)
             .say(kIn2, kFull)
             .say(kIn2, kCloseIn)
             .say(kIn1, kFullWait)
             .driveOut(kUd, 2)
             .countIn(kIn1, 2)
             .say(kIn1, kFull)
             .say(kIn1, kCloseIn);
       },
       house(), nullptr},
      {"a whole run whose drive-in wait is cut short by the stop",
       [] {
         // ind1 never writes a count or closing line for its last operation. That is legal because
         // the stop came while it was waiting, even though ud then lowers the count from 2 to 1.
         return Script()
             .runOpening()
             .driveIn(kIn1, 0, 2)
             .driveIn(kIn2, 1, 2)
             .say(kIn1, kOpenIn)
             .critical(kIn1, 2, 2)
             .say(kIn1, kFullWait)
             .say(0, kStopPrompt)
             .say(kUd, kOpenOut)
             .countOut(kUd, 1)
             .say(0, kVent)
             .say(kUd, kCloseOut)
             .runClosing();
       },
       run(), nullptr},
      {"a caller that waited until the stop drives in again without waiting",
       [] {
         // ind2's first operation ends at its waiting line, and its next opening line is still
         // accepted under `house()`. The same pattern under `run()` is a fault, as the row about a
         // wait that never ended shows.
         return fullHouse()
             .say(kIn2, kOpenIn)
             .critical(kIn2, 2, 2)
             .say(kIn2, kFullWait)
             .driveOut(kUd, 2)
             .driveIn(kIn2, 1, 2);
       },
       house(), nullptr},
  };
  return cases;
}

// Each script calls `mark()` just before the piece where the first violation must be reported;
// CatchesFaults stops at a row without a mark.
const std::vector<PiecesCase>& faultCases() {
  static const std::vector<PiecesCase> cases = {
      {"a drive-in that waited writes a second critical-section line",
       [] {
         // The numbers are right, since the drive-out left 1 of 2, so the repeated line itself is
         // the only fault. A repeated waiting line, by contrast, is legal.
         return fullHouse()
             .say(kIn2, kOpenIn)
             .critical(kIn2, 2, 2)
             .say(kIn2, kFullWait)
             .driveOut(kUd, 2)
             .mark()
             .critical(kIn2, 1, 2)
             .countIn(kIn2, 2)
             .say(kIn2, kFull)
             .say(kIn2, kCloseIn);
       },
       house(), "without a second critical-section line"},
      {"one thread drives in and out",
       [] { return houseStart().driveIn(kIn1, 0, 2).mark().driveOut(kIn1, 1); }, house(),
       "drives both in and out"},
      {"an operation opens while the last one is under way",
       [] {
         // The counts 0, 1, 2 are all correct here. What is missing is the first operation's
         // closing line, so the violation falls on the second opening line.
         return houseStart()
             .say(kIn1, kOpenIn)
             .critical(kIn1, 0, 2)
             .countIn(kIn1, 1)
             .mark()
             .say(kIn1, kOpenIn)
             .critical(kIn1, 1, 2)
             .countIn(kIn1, 2)
             .say(kIn1, kFull)
             .say(kIn1, kCloseIn);
       },
       house(), "still under way"},
      {"a count changed without the mutex: two count lines at once",
       [] {
         // Both threads start from a count of 1: ind2 writes 1 + 1 = 2 and ud writes 1 - 1 = 0.
         // The violation is expected at ud's first piece, before either number has appeared.
         return houseStart()
             .driveIn(kIn1, 0, 2)
             .say(kUd, kOpenOut)
             .say(kIn2, kOpenIn)
             .critical(kIn2, 1, 2)
             .say(kIn2, kCountInHead)
             .mark()
             .say(kUd, kCountOutHead)
             .say(kIn2, "2")
             .say(kUd, "0")
             .say(kIn2, " biler\n")
             .say(kUd, " biler\n");
       },
       house(), "between the pieces of ind2's line"},
      {"a waiting line between the pieces of a count line",
       [] {
         // An opening line could stand at this point, but a waiting line is written under the
         // mutex, which ind1 holds until its count line is complete.
         return houseStart()
             .say(kUd, kOpenOut)
             .say(kIn1, kOpenIn)
             .critical(kIn1, 0, 2)
             .say(kIn1, kCountInHead)
             .mark()
             .say(kUd, kEmptyWait)
             .say(kIn1, "1")
             .say(kIn1, " biler\n");
       },
       house(), "between the pieces of ind1's line"},
      {"an opening line written in two insertions",
       [] {
         // Joined together, the two pieces give the correct opening line, so only the split is
         // wrong. The mark stands before the first piece because the violation is reported at the
         // start of the line.
         return houseStart()
             .mark()
             .say(kIn1, "Start paa bil ")
             .say(kIn1, "koerer ind\n")
             .critical(kIn1, 0, 2)
             .countIn(kIn1, 1)
             .say(kIn1, kCloseIn);
       },
       house(), "several insertions"},
      {"another thread writes while the critical section goes on",
       [] {
         // No line is split here. After a critical-section line the mutex stays with ind1 until it
         // writes its own waiting or count line, so ud's whole line between the two is the fault.
         return houseStart()
             .say(kUd, kOpenOut)
             .say(kIn1, kOpenIn)
             .critical(kIn1, 0, 2)
             .mark()
             .say(kUd, kEmptyWait)
             .countIn(kIn1, 1)
             .say(kIn1, kCloseIn);
       },
       house(), "expected the waiting line or the count line"},
      {"P-hus fuld written by another thread",
       [] {
         // ind2 raises the count from 1 to 2 of 2 and must write `kFull` itself. The line comes at
         // the right place with the right text, and only its writer gives it away.
         return houseStart()
             .driveIn(kIn1, 0, 2)
             .say(kIn2, kOpenIn)
             .critical(kIn2, 1, 2)
             .countIn(kIn2, 2)
             .mark()
             .say(kIn1, kFull)
             .say(kIn2, kFull)
             .say(kIn2, kCloseIn);
       },
       house(), "while ind2 held the mutex"},
      {"a closing line before P-hus fuld",
       [] {
         return houseStart()
             .driveIn(kIn1, 0, 2)
             .say(kIn1, kOpenIn)
             .critical(kIn1, 1, 2)
             .countIn(kIn1, 2)
             .mark()
             .say(kIn1, kCloseIn);
       },
       house(), "expected \"P-hus fuld\""},
      {"a car line written by the main thread",
       [] { return Script().runOpening().mark().driveIn(0, 0, 2); }, run(),
       "written by the main thread"},
      {"a driver line written by a car thread",
       [] { return Script().runOpening().say(0, kStopPrompt).mark().say(kUd, kVent).runClosing(); },
       run(), "written by a car thread"},
      {"a whole run's car opens again after a wait that never ended",
       [] {
         // ud's wait begins before the stop prompt, so nothing has cut it short when ud opens
         // again.
         return Script()
             .runOpening()
             .say(kUd, kOpenOut)
             .say(kUd, kEmptyWait)
             .mark()
             .say(kUd, kOpenOut)
             .say(0, kStopPrompt)
             .say(0, kVent)
             .runClosing();
       },
       run(), "after a wait that never ended"},
      {"an operation never finished",
       [] { return houseStart().mark().say(kIn1, kOpenIn).critical(kIn1, 0, 2).countIn(kIn1, 1); },
       house(), "never finished"},
      {"a count line without the critical-section line",
       [] { return houseStart().say(kIn1, kOpenIn).mark().countIn(kIn1, 1).say(kIn1, kCloseIn); },
       house(), "without the critical-section line"},
      {"a garbled line of one writer",
       [] {
         // The violation is expected at the piece that stands where the number should be, not at
         // the start of the line, whose head was still correct.
         return houseStart()
             .say(kIn1, kOpenIn)
             .say(kIn1, kCriticalHead)
             .mark()
             .say(kIn1, "nul")
             .say(kIn1, " pladser 2\n")
             .countIn(kIn1, 1)
             .say(kIn1, kCloseIn);
       },
       house(), "unexpected text"},
  };
  return cases;
}

// The script `s` must be the one `r` was made from, because the marked offset is compared with the
// reported one. A failed ASSERT here leaves only this helper, so the caller's loop goes on to the
// next case.
void expectCase(const PiecesCase& c, const Script& s, const CheckReport& r) {
  if (c.fragment == nullptr) {
    EXPECT_TRUE(r.ok()) << c.name << ":\n" << r.describe();
    return;
  }
  ASSERT_FALSE(r.ok()) << c.name << ": not caught";
  ASSERT_FALSE(r.violations.empty());
  // Every message is tested for wording about internals, but offset and text are compared for the
  // first violation only, so further violations after it do not fail a case.
  for (const logcheck::Violation& v : r.violations) {
    EXPECT_FALSE(speaksOfInternals(v)) << c.name << ":\n" << r.describe();
  }
  EXPECT_EQ(r.violations.front().offset, s.markedOffset()) << c.name << ":\n" << r.describe();
  EXPECT_NE(r.violations.front().what.find(c.fragment), std::string::npos)
      << c.name << ": wanted \"" << c.fragment << "\" in:\n"
      << r.describe();
}

TEST(CheckPiecesTest, AcceptsLegalRuns) {
  for (const PiecesCase& c : legalCases()) {
    const Script s = c.script();
    expectCase(c, s, checkPieces(s.pieces(), c.options));
  }
}

// What the program's standard output would hold of a legal run is legal too.
TEST(CheckPiecesTest, LegalRunsAreLegalAsPlainBytes) {
  for (const PiecesCase& c : legalCases()) {
    // Without the writers the checker has less to go on, so only the legal table is run this way:
    // some faults, such as a line from the wrong thread, show only when the writers are known.
    const CheckReport r = checkLog(c.script().bytes(), c.options);
    EXPECT_TRUE(r.ok()) << c.name << ":\n" << r.describe();
  }
}

TEST(CheckPiecesTest, CatchesFaults) {
  for (const PiecesCase& c : faultCases()) {
    const Script s = c.script();
    ASSERT_NE(s.markedOffset(), static_cast<size_t>(-1)) << c.name << ": fixture marker";
    expectCase(c, s, checkPieces(s.pieces(), c.options));
  }
}

TEST(CheckPiecesTest, PrefixOfARunningProgramIsNoFault) {
  // The log stops after the head of a count line, before its number. The same pieces are checked
  // twice, and only `complete` decides whether that ending is a fault.
  Script s = houseStart().say(kIn1, kOpenIn).critical(kIn1, 0, 2).say(kIn1, kCountInHead);
  CheckOptions o = house();
  o.complete = false;
  const CheckReport partial = checkPieces(s.pieces(), o);
  EXPECT_TRUE(partial.ok()) << partial.describe();
  const CheckReport whole = checkPieces(s.pieces(), house());
  EXPECT_FALSE(whole.ok());
  EXPECT_NE(whole.describe().find("ends inside ind1's line"), std::string::npos)
      << whole.describe();
}

// What the simulator's summary is made of.
TEST(CheckPiecesTest, CountsPerWriter) {
  // ud opens three times: it waits and then takes 1 to 0, takes 1 to 0 again without waiting, and
  // last waits until the stop. Hence 3 operations, 2 completed, 2 waited and 1 cut short.
  const Script s = Script()
                       .runOpening()
                       .say(kUd, kOpenOut)
                       .say(kUd, kEmptyWait)
                       .driveIn(kIn1, 0, 2)
                       .countOut(kUd, 0)
                       .say(kUd, kEmpty)
                       .say(kUd, kCloseOut)
                       .driveIn(kIn2, 0, 2)
                       .driveOut(kUd, 1)
                       .say(0, kStopPrompt)
                       .say(kUd, kOpenOut)
                       .say(kUd, kEmptyWait)
                       .say(0, kVent)
                       .runClosing();
  const CheckReport r = checkPieces(s.pieces(), run());
  ASSERT_TRUE(r.ok()) << r.describe();
  // The entries are ud, ind1 and ind2. The main thread also writes lines in this run but gets no
  // entry.
  ASSERT_EQ(r.stats.perWriter.size(), 3u);
  const logcheck::WriterStats& ud = r.stats.perWriter.at(kUd);
  EXPECT_EQ(ud.kind, CarKind::kUdkoersel);
  EXPECT_EQ(ud.operations, 3u);
  EXPECT_EQ(ud.completed, 2u);
  EXPECT_EQ(ud.waited, 2u);
  EXPECT_EQ(ud.waitLines, 2u);
  EXPECT_EQ(ud.cutShort, 1u);
  const logcheck::WriterStats& in1 = r.stats.perWriter.at(kIn1);
  EXPECT_EQ(in1.kind, CarKind::kIndkoersel);
  EXPECT_EQ(in1.operations, 1u);
  EXPECT_EQ(in1.completed, 1u);
  EXPECT_EQ(in1.waited, 0u);
}

// Events let the simulator draw the occupancy over time: each line with the
// piece that completed it and the count after it.
TEST(CheckPiecesTest, RecordsEvents) {
  const Script s =
      houseStart().say(kIn1, kOpenIn).critical(kIn1, 0, 2).say(kUd, kOpenOut).countIn(kIn1, 1);
  CheckOptions o = house();
  o.recordEvents = true;
  // Both ind1 and ud have an operation open at the end, which a complete log would not allow.
  o.complete = false;
  const CheckReport r = checkPieces(s.pieces(), o);
  ASSERT_TRUE(r.ok()) << r.describe();
  ASSERT_EQ(r.events.size(), 5u);
  EXPECT_EQ(r.events[0].kind, LineKind::kCreateMutex);
  EXPECT_EQ(r.events[1].kind, LineKind::kOpenIn);
  EXPECT_EQ(r.events[2].kind, LineKind::kCritical);
  EXPECT_EQ(r.events[2].piece, 8u);  // "\n", the fifth piece of the line
  // An event's offset is where its line begins, while its piece is the one that ended the line.
  EXPECT_EQ(r.events[2].offset, kCreate.size() + kOpenIn.size());
  EXPECT_EQ(r.events[3].kind, LineKind::kOpenOut);
  EXPECT_EQ(r.events[3].writer, kUd);
  EXPECT_EQ(r.events[4].kind, LineKind::kCountIn);
  EXPECT_EQ(r.events[4].biler, 1);
  EXPECT_EQ(r.events[4].piece, 12u);
}

}  // namespace
