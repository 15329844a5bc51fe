// A checker for the parking house's log: the state table of the house, the
// interleaving that the program's stream insertions allow, the protocol of
// each car thread (when the writer of each insertion is known) and the phases
// of a whole run.
//
// Pure functions of their input: no global state, callable from any thread,
// any number at once. Nothing here blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace logcheck {

// How the letter o-slash of the two waiting lines is written: the byte 0xF8
// (standard output is a file or a pipe), or UTF-8 C3 B8 (a terminal).
enum class OeEncoding { kSingleByte, kUtf8 };

// One stream insertion and the thread that wrote it: 0 is the main thread, the
// car threads are numbered from 1.
struct Piece {
  int writer;
  std::string text;
};

struct CheckOptions {
  int32_t pladser = 10;  // places of the house
  OeEncoding oe = OeEncoding::kSingleByte;
  // true: a whole run of the program, so the driver's phases are checked too.
  // false: a house driven directly by a test: its "CreateMutex '...'" line,
  // maybe the remark line, car lines, maybe the "Mutex '...' Closed" line.
  bool wholeRun = true;
  // false: the log is a prefix of a run that has not ended (a running
  // program's output so far). Missing closing lines and unfinished operations
  // are then no violation, and a partial last line is ignored.
  bool complete = true;
  // The house's mutex name. Empty: "_QelMutexMonitor_PHUS_1" for a whole run,
  // any name for a house driven by a test.
  std::string mutexName;
  // Also a violation: an operation opened after "Vent paa exit". Holds in every
  // simulated run; a real run may, very rarely, see a car thread preempted
  // between its stop test and its opening line for the whole grace second.
  bool strictStop = false;
  // Fill CheckReport::events with one entry per line.
  bool recordEvents = false;
  // Violations kept in the report; the rest are only counted.
  size_t maxViolations = 100;
};

// The kinds of lines of the log.
enum class LineKind {
  kTest,             // "test"
  kCreateMutex,      // "CreateMutex '<name>'"
  kRemark,           // "Remark: Mutex fantes i forvejen '<name>'"
  kPromptStart,      // "Start\n - tast et tegn og retur"
  kPromptStop,       // "Signal stop\n - tast et tegn og retur"
  kVentPaaExit,      // "Vent paa exit"
  kMutexClosed,      // "Mutex '<name>' Closed"
  kPromptAfsluttet,  // "Afsluttet\n - tast et tegn og retur"
  kOpenIn,           // "Start paa bil koerer ind"
  kCritical,         // "Start paa bil koerer ind - Critical section biler= N pladser P"
  kFullWait,         // "P-hus fuld indkørsel venter"
  kCountIn,          // "Bil koert ind nu - der er nu N biler"
  kFull,             // "P-hus fuld"
  kCloseIn,          // "Slut paa bil koerer ind"
  kOpenOut,          // "Start paa bil koerer ud"
  kEmptyWait,        // "P-hus tomt udkørsel venter"
  kCountOut,         // "Bil koert ud nu - der er nu N biler"
  kEmpty,            // "P-hus tomt"
  kCloseOut,         // "Slut paa bil koerer ud"
};

// A short readable name of a kind, e.g. "count line (drive-in)".
const char* lineKindName(LineKind kind);

// One recognised line, in the order in which the lines were completed (a line
// written in several insertions counts when its last piece is written, after
// the lines that came between its pieces).
struct LineEvent {
  LineKind kind;
  size_t offset;  // byte offset of the line's first byte in the log
  size_t piece;   // checkPieces: index of the line's last piece; checkLog: npos
  int writer;     // checkPieces: the writer; checkLog: -1
  int32_t biler;  // the house's count after the line
};

// One line of the log that led to a violation, and what happened there.
struct StoryLine {
  size_t line = 0;     // 1-based line number in the log
  std::string thread;  // who wrote it: "ind1", "ind2", "ud", "main"; "" when not known
  // A short English sentence that names its subject, so that it reads on its
  // own: "ud takes a car out: 9 cars, one place free", or with the writers
  // unknown what the line shows, "the drive-out takes a car out: ...".
  std::string what;
};

struct Violation {
  size_t offset = 0;   // byte offset in the log where it was found
  std::string what;    // a readable message, naming lines and threads
  size_t line = 0;     // 1-based line number of the offset (newlines before it + 1)
  int writer = -1;     // the writer, when known
  std::string thread;  // the writer's name (see threadName()); "" when not known
  // The lines that led to it, in the log's order, the violating line last;
  // empty when the message says all there is.
  std::vector<StoryLine> story;
  // The simulator's kind of a fault that the log cannot show ("deadlock",
  // "sleep-while-owning", ...); empty for the rules of the log itself.
  std::string kind;
};

enum class CarKind { kUnknown, kIndkoersel, kUdkoersel };

// What one writer did (checkPieces only).
struct WriterStats {
  CarKind kind = CarKind::kUnknown;
  size_t operations = 0;  // opening lines
  size_t completed = 0;   // closing lines
  size_t waited = 0;      // operations with at least one waiting line
  size_t waitLines = 0;   // waiting lines in all
  size_t cutShort = 0;    // waits ended by the stop, without a closing line
};

struct CheckStats {
  size_t lines = 0;                    // recognised lines
  size_t driveIns = 0, driveOuts = 0;  // count lines
  size_t fullWaitLines = 0, emptyWaitLines = 0;
  size_t timesFull = 0, timesEmpty = 0;  // "P-hus fuld" and "P-hus tomt" lines
  size_t opensIn = 0, opensOut = 0;      // opening lines
  size_t closesIn = 0, closesOut = 0;    // closing lines
  // Operations opened but not closed at the end: in a complete log the waits
  // cut short by the stop.
  size_t unfinishedIn = 0, unfinishedOut = 0;
  size_t interleavedLines = 0;  // lines that came between the pieces of another line
  int32_t maxBiler = 0;
  int32_t finalBiler = 0;
  bool remark = false;                   // the "Remark: Mutex fantes i forvejen" line was seen
  std::string mutexName;                 // from the "CreateMutex" line
  std::map<int, WriterStats> perWriter;  // checkPieces only
};

// The driver's name for a writer: "main" for 0; a car thread by its kind
// and its place among the writers of that kind, in the order of their
// numbers, which is the order the driver starts them in ("ud", then "ind1"
// and "ind2"; a second drive-out thread would be "ud2"); "" for a car thread
// whose kind `stats` does not know.
std::string threadName(const CheckStats& stats, int writer);

struct CheckReport {
  // The first CheckOptions::maxViolations, in the order they were found (a
  // line is judged when its last piece has been written; the end of the log
  // last).
  std::vector<Violation> violations;
  size_t totalViolations = 0;  // all of them
  CheckStats stats;
  std::vector<LineEvent> events;  // only with CheckOptions::recordEvents

  bool ok() const { return totalViolations == 0; }
  // Each violation on its own line ("offset 123 (line 7, ind1): ..."), its
  // story below it, one indented line each ("    line 5: ud takes ..."), then
  // a one-line summary of the stats.
  std::string describe() const;
};

// Checks the bytes of standard output. The writer of each line is unknown, so
// the protocol of each car thread is checked only as far as the order of the
// lines shows it (no line of an operation before the lines that must precede
// it, and at the end every operation closed or left waiting).
CheckReport checkLog(std::string_view log, const CheckOptions& options = {});

// Checks a log whose every insertion and its thread are known, in the order
// they were written. Offsets are into the concatenation of the texts.
CheckReport checkPieces(const std::vector<Piece>& pieces, const CheckOptions& options = {});

}  // namespace logcheck
