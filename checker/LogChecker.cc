// How the checker reads a log. A lexer recognises the program's lines by their
// literal text; the three lines that a car thread writes in several insertions
// under the mutex may have other threads' single-insertion lines between
// their pieces, and those come out first, as completed lines of their own. With
// writers known, each writer's insertions are lexed as a stream of its own and
// the interleaving rule is checked piece by piece instead. Either way one
// Checker sees the lines in the order they were completed and applies the
// house's state table, the order of the lines under the mutex, each writer's
// protocol (when known) and the phases of the run.
#include "checker/LogChecker.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

namespace logcheck {

namespace {

constexpr size_t kNpos = static_cast<size_t>(-1);
constexpr std::string_view kHouseMutex = "_QelMutexMonitor_PHUS_1";

// ---------------------------------------------------------------------------
// The lines' grammar. Each line is a sequence of parts: literal text, a
// decimal integer, or a mutex name (anything up to the closing quote). No
// line's first literal is a prefix of another's, so the first literal alone
// picks the line.

enum class PartType { kLit, kInt, kName };

struct Part {
  PartType type;
  std::string_view lit;
};

constexpr Part literal(std::string_view text) { return {PartType::kLit, text}; }
constexpr Part kIntPart{PartType::kInt, {}};
constexpr Part kNamePart{PartType::kName, {}};

// The fields in the order the table below reads; the few padding bytes of a
// table of some twenty lines do not matter.
struct Template {  // NOLINT(clang-analyzer-optin.performance.Padding)
  LineKind kind{};
  Part parts[5];
  int count = 0;
  // Only the wait lines carry an o-slash; the others say kSingleByte and are
  // never compared.
  OeEncoding oe = OeEncoding::kSingleByte;
  bool hasOe = false;
};

// The critical-section line and the two count lines are the only lines that a
// car thread writes in several insertions; they are written under the mutex,
// so other threads' single-insertion lines (written outside it) can fall
// between their pieces. Every other multi-insertion line is the main
// thread's, written while no car thread runs.
bool interleavesInside(LineKind kind) {
  return kind == LineKind::kCritical || kind == LineKind::kCountIn || kind == LineKind::kCountOut;
}

const Template kTemplates[] = {
    {LineKind::kTest, {literal("test\n")}, 1},
    {LineKind::kCreateMutex, {literal("CreateMutex '"), kNamePart, literal("'\n")}, 3},
    {LineKind::kRemark,
     {literal("Remark: Mutex fantes i forvejen '"), kNamePart, literal("'\n")},
     3},
    {LineKind::kPromptStart, {literal("Start\n - tast et tegn og retur\n")}, 1},
    {LineKind::kPromptStop, {literal("Signal stop\n - tast et tegn og retur\n")}, 1},
    {LineKind::kVentPaaExit, {literal("Vent paa exit\n")}, 1},
    {LineKind::kMutexClosed, {literal("Mutex '"), kNamePart, literal("' Closed\n")}, 3},
    {LineKind::kPromptAfsluttet, {literal("Afsluttet\n - tast et tegn og retur\n")}, 1},
    {LineKind::kOpenIn, {literal("Start paa bil koerer ind\n")}, 1},
    {LineKind::kCritical,
     {literal("Start paa bil koerer ind - Critical section biler= "), kIntPart,
      literal(" pladser "), kIntPart, literal("\n")},
     5},
    {LineKind::kFullWait,
     {literal("P-hus fuld indk\xF8rsel venter\n")},
     1,
     OeEncoding::kSingleByte,
     true},
    {LineKind::kFullWait,
     {literal("P-hus fuld indk\xC3\xB8rsel venter\n")},
     1,
     OeEncoding::kUtf8,
     true},
    {LineKind::kCountIn,
     {literal("Bil koert ind nu - der er nu "), kIntPart, literal(" biler\n")},
     3},
    {LineKind::kFull, {literal("P-hus fuld\n")}, 1},
    {LineKind::kCloseIn, {literal("Slut paa bil koerer ind\n")}, 1},
    {LineKind::kOpenOut, {literal("Start paa bil koerer ud\n")}, 1},
    {LineKind::kEmptyWait,
     {literal("P-hus tomt udk\xF8rsel venter\n")},
     1,
     OeEncoding::kSingleByte,
     true},
    {LineKind::kEmptyWait,
     {literal("P-hus tomt udk\xC3\xB8rsel venter\n")},
     1,
     OeEncoding::kUtf8,
     true},
    {LineKind::kCountOut,
     {literal("Bil koert ud nu - der er nu "), kIntPart, literal(" biler\n")},
     3},
    {LineKind::kEmpty, {literal("P-hus tomt\n")}, 1},
    {LineKind::kCloseOut, {literal("Slut paa bil koerer ud\n")}, 1},
};

// The lines that may come between the pieces of a multi-insertion line: each
// is written in one insertion, outside the mutex (the opening and closing
// lines) or by the driver while the car threads run.
bool isInterleavable(LineKind kind) {
  switch (kind) {
    case LineKind::kOpenIn:
    case LineKind::kCloseIn:
    case LineKind::kOpenOut:
    case LineKind::kCloseOut:
    case LineKind::kVentPaaExit:
    case LineKind::kPromptStop:
      return true;
    default:
      return false;
  }
}

bool isCarLine(LineKind kind) { return kind >= LineKind::kOpenIn; }

// The driver's lines that move a whole run from one phase to the next.
bool isDriverPhaseLine(LineKind kind) {
  return kind == LineKind::kPromptStop || kind == LineKind::kVentPaaExit ||
         kind == LineKind::kMutexClosed || kind == LineKind::kPromptAfsluttet;
}

CarKind carKindOf(LineKind kind) {
  return kind >= LineKind::kOpenOut ? CarKind::kUdkoersel : CarKind::kIndkoersel;
}

// Quotes a stretch of the log for a message: line feeds as \n, other bytes
// outside printable ASCII as \xHH, cut after a few dozen bytes.
std::string quote(std::string_view text, size_t limit = 60) {
  std::string out = "\"";
  size_t shown = 0;
  for (char c : text) {
    if (shown == limit) {
      out += "...";
      break;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (byte < 0x20 || byte >= 0x7F || c == '"' || c == '\\') {
      char hex[8];
      (void)std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    } else {
      out += c;
    }
    ++shown;
  }
  out += "\"";
  return out;
}

// The text from `from` to the end of its line (line feed included).
std::string_view restOfLine(std::string_view text, size_t from) {
  const size_t nl = text.find('\n', from);
  return text.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl + 1 - from);
}

// The templates by the first byte of their text: a line's first byte leaves
// at most four candidates.
const std::vector<const Template*>& templatesStartingWith(char first) {
  static const auto kByFirst = [] {
    std::array<std::vector<const Template*>, 256> table;
    for (const Template& t : kTemplates) {
      table[static_cast<unsigned char>(t.parts[0].lit[0])].push_back(&t);
    }
    return table;
  }();
  return kByFirst[static_cast<unsigned char>(first)];
}

struct Token {
  const Template* tmpl = nullptr;
  size_t begin = 0;  // positions in the parsed text
  size_t end = 0;
  int64_t ints[2] = {0, 0};
  std::string_view name;
};

enum class Status { kComplete, kIncomplete, kMismatch };

bool hasName(const Template& t) {
  for (int i = 0; i < t.count; ++i) {
    if (t.parts[i].type == PartType::kName) {
      return true;
    }
  }
  return false;
}

struct ParseResult {
  Status status = Status::kIncomplete;
  Token token;      // kComplete
  size_t at = 0;    // kMismatch: where the unexpected text begins
  std::string why;  // kMismatch
};

// Matches `lit` at `pos`: complete, incomplete (the text ends inside it) or a
// mismatch.
Status matchLit(std::string_view text, size_t pos, std::string_view lit) {
  const size_t rest = text.size() - pos;
  if (rest >= lit.size()) {
    return std::memcmp(text.data() + pos, lit.data(), lit.size()) == 0 ? Status::kComplete
                                                                       : Status::kMismatch;
  }
  return std::memcmp(text.data() + pos, lit.data(), rest) == 0 ? Status::kIncomplete
                                                               : Status::kMismatch;
}

// Matches one part after the first at `*pos` and advances it. On a mismatch
// `why` may name the cause.
Status matchPart(std::string_view text, size_t* pos, const Part& part, int64_t* value,
                 std::string_view* name, std::string* why) {
  size_t p = *pos;
  switch (part.type) {
    case PartType::kLit: {
      const Status s = matchLit(text, p, part.lit);
      if (s == Status::kComplete) {
        *pos = p + part.lit.size();
      }
      return s;
    }
    case PartType::kInt: {
      bool negative = false;
      if (p < text.size() && text[p] == '-') {
        negative = true;
        ++p;
      }
      const size_t digits = p;
      while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
        ++p;
      }
      if (p == text.size()) {
        return Status::kIncomplete;  // more digits may follow
      }
      if (p == digits) {
        return Status::kMismatch;
      }
      if (p - digits > 10) {
        *why = "number too long";
        return Status::kMismatch;
      }
      if (text[digits] == '0' && p - digits > 1) {
        *why = "number written with leading zeros";
        return Status::kMismatch;
      }
      int64_t v = 0;
      for (size_t i = digits; i < p; ++i) {
        v = v * 10 + (text[i] - '0');
      }
      *value = negative ? -v : v;
      *pos = p;
      return Status::kComplete;
    }
    case PartType::kName: {
      const size_t stop = text.find_first_of("'\n", p);
      if (stop == std::string_view::npos) {
        return Status::kIncomplete;
      }
      if (text[stop] == '\n') {
        *why = "mutex name without its closing quote";
        return Status::kMismatch;
      }
      *name = text.substr(p, stop - p);
      *pos = stop;
      return Status::kComplete;
    }
  }
  return Status::kMismatch;
}

struct Resume;
ParseResult continueLine(std::string_view text, size_t pos, const Template* tmpl, int first,
                         size_t q, int ints, const int64_t values[2], std::vector<Token>* intruders,
                         Resume* resume);

// Where an unfinished line's parse stopped, so that the next piece of the same
// writer need not parse the line from its beginning again. Kept only for lines
// without a name part (a name would point into a buffer that may move).
struct Resume {
  const Template* tmpl = nullptr;  // nullptr: nothing to resume
  int part = 0;                    // the part that was incomplete
  size_t at = 0;                   // where that part begins, from the line's start
  int ints = 0;
  int64_t values[2] = {0, 0};
};

// Parses one line that begins at `pos`. With `intruders` given, complete lines
// found between the pieces of a line that interleaves are parsed (without
// interleaving of their own) and appended there, in order. With `resume`
// given, an earlier incomplete parse of the same line at `pos` is continued,
// and an incomplete parse is recorded there.
ParseResult parseLine(std::string_view text, size_t pos, std::vector<Token>* intruders,
                      Resume* resume = nullptr) {
  ParseResult r;
  const Template* tmpl = nullptr;
  bool prefix = false;
  if (resume != nullptr && resume->tmpl != nullptr) {
    Resume from = *resume;
    resume->tmpl = nullptr;
    return continueLine(text, pos, from.tmpl, from.part, pos + from.at, from.ints, from.values,
                        intruders, resume);
  }
  if (pos == text.size()) {
    r.status = Status::kIncomplete;
    return r;
  }
  for (const Template* t : templatesStartingWith(text[pos])) {
    const Status s = matchLit(text, pos, t->parts[0].lit);
    if (s == Status::kComplete) {
      tmpl = t;
      break;
    }
    prefix = prefix || s == Status::kIncomplete;
  }
  if (tmpl == nullptr) {
    r.status = prefix ? Status::kIncomplete : Status::kMismatch;
    r.at = pos;
    if (!prefix) {
      r.why = "unrecognised line " + quote(restOfLine(text, pos));
    }
    return r;
  }
  const int64_t none[2] = {0, 0};
  return continueLine(text, pos, tmpl, 1, pos + tmpl->parts[0].lit.size(), 0, none, intruders,
                      resume);
}

// Parses the parts of `tmpl` from part `first` on, which begins at `q`.
ParseResult continueLine(std::string_view text, size_t pos, const Template* tmpl, int first,
                         size_t q, int ints, const int64_t values[2], std::vector<Token>* intruders,
                         Resume* resume) {
  ParseResult r;
  Token& tok = r.token;
  tok.tmpl = tmpl;
  tok.begin = pos;
  tok.ints[0] = values[0];
  tok.ints[1] = values[1];
  const bool interleave = intruders != nullptr && interleavesInside(tmpl->kind);
  for (int i = first; i < tmpl->count; ++i) {
    const Part& part = tmpl->parts[i];
    for (;;) {
      std::string why;
      int64_t value = 0;
      const Status s = matchPart(text, &q, part, &value, &tok.name, &why);
      if (s == Status::kComplete) {
        if (part.type == PartType::kInt) {
          tok.ints[ints++] = value;
        }
        break;
      }
      if (s == Status::kIncomplete) {
        if (resume != nullptr && !hasName(*tmpl)) {
          *resume = {tmpl, i, q - pos, ints, {tok.ints[0], tok.ints[1]}};
        }
        r.status = Status::kIncomplete;
        return r;
      }
      if (interleave && why.empty()) {
        ParseResult inner = parseLine(text, q, nullptr);
        if (inner.status == Status::kComplete) {
          intruders->push_back(inner.token);
          q = inner.token.end;
          continue;
        }
        if (inner.status == Status::kIncomplete) {
          r.status = Status::kIncomplete;
          return r;
        }
      }
      r.status = Status::kMismatch;
      r.at = q;
      r.why = (why.empty() ? std::string("unexpected text ") + quote(restOfLine(text, q))
                           : why + " " + quote(restOfLine(text, q))) +
              " inside the line " + quote(text.substr(pos, q - pos));
      return r;
    }
  }
  tok.end = q;
  r.status = Status::kComplete;
  return r;
}

// ---------------------------------------------------------------------------
// The rules, applied to the recognised lines in the order they were completed.

struct Line {
  LineKind kind = LineKind::kTest;
  size_t offset = 0;
  int writer = -1;  // -1: unknown
  size_t piece = kNpos;
  int64_t a = 0, b = 0;
  std::string_view name;
  bool wrongOe = false;
};

template <typename Integer>
std::string num(Integer v) {
  return std::to_string(v);
}

class Checker {
 public:
  Checker(const CheckOptions& options, CheckReport* report, bool writersKnown)
      : opt_(options), report_(*report), stats_(report->stats), writersKnown_(writersKnown) {
    if (!options.mutexName.empty()) {
      expectedName_ = options.mutexName;
    } else if (options.wholeRun) {
      expectedName_ = kHouseMutex;
    }
  }

  void violation(size_t offset, std::string what, int writer = -1) {
    ++report_.totalViolations;
    if (report_.violations.size() < opt_.maxViolations) {
      Violation v;
      v.offset = offset;
      v.what = std::move(what);
      v.writer = writer;
      report_.violations.push_back(std::move(v));
    }
  }

  Line lineOf(const Token& t, size_t offset, int writer, size_t piece) const {
    Line l;
    l.kind = t.tmpl->kind;
    l.offset = offset;
    l.writer = writer;
    l.piece = piece;
    l.a = t.ints[0];
    l.b = t.ints[1];
    l.name = t.name;
    l.wrongOe = t.tmpl->hasOe && t.tmpl->oe != opt_.oe;
    return l;
  }

  // A line found between the pieces of `outer` (checkLog only; checkPieces
  // checks the same rule piece by piece).
  void intruder(const Token& t, const Token& outer, size_t offset) {
    ++stats_.interleavedLines;
    const LineKind kind = t.tmpl->kind;
    if (!isInterleavable(kind)) {
      violation(offset, std::string(lineKindName(kind)) + " between the pieces of the " +
                            lineKindName(outer.tmpl->kind) +
                            " begun before it; only the opening and closing lines of an "
                            "operation and the driver's single-insertion lines may come there");
    }
  }

  void line(const Line& l) {
    ++stats_.lines;
    if (l.wrongOe) {
      violation(l.offset,
                opt_.oe == OeEncoding::kSingleByte
                    ? "o-slash written as UTF-8 (C3 B8); this log writes the byte F8"
                    : "o-slash written as the byte F8; this log writes UTF-8 (C3 B8)",
                l.writer);
    }
    phase(l);
    table(l);
    if (writersKnown_) {
      protocol(l);
    } else {
      counters(l);
    }
    countOps(l.kind);
    if (opt_.recordEvents) {
      report_.events.push_back({l.kind, l.offset, l.piece, l.writer, biler_});
    }
  }

  void finish(size_t end) {
    stats_.finalBiler = biler_;
    stats_.unfinishedIn = stats_.opensIn - std::min(stats_.opensIn, stats_.closesIn);
    stats_.unfinishedOut = stats_.opensOut - std::min(stats_.opensOut, stats_.closesOut);
    for (auto& [writer, w] : writers_) {
      if (w.state == State::kWaitingIn || w.state == State::kWaitingOut) {
        ++stats_.perWriter[writer].cutShort;
      }
    }
    if (!opt_.complete) {
      return;
    }
    if (pending_ != Pending::kNone) {
      violation(end, "the log ends before " + pendingWant(), pendingWriter_);
    }
    if (writersKnown_) {
      for (const auto& [writer, w] : writers_) {
        if (w.state != State::kIdle && w.state != State::kWaitingIn &&
            w.state != State::kWaitingOut) {
          violation(w.opOffset,
                    "the operation begun here by writer " + num(writer) + " never finished",
                    writer);
        }
      }
    } else {
      if (critical_ < stats_.opensIn) {
        violation(end, num(stats_.opensIn - critical_) +
                           " drive-in(s) opened but never wrote the critical-section line");
      }
      if (stats_.closesIn < stats_.driveIns) {
        violation(end, num(stats_.driveIns - stats_.closesIn) +
                           " drive-in(s) counted but never wrote the closing line");
      }
      if (stats_.closesOut < stats_.driveOuts) {
        violation(end, num(stats_.driveOuts - stats_.closesOut) +
                           " drive-out(s) counted but never wrote the closing line");
      }
      if (stats_.driveOuts < stats_.opensOut && stats_.emptyWaitLines == 0) {
        violation(end, "a drive-out opened but neither counted nor waited");
      }
    }
    if (opt_.wholeRun && phase_ != Phase::kDone) {
      violation(end, "the log ends before " + std::string(phaseWant()));
    }
    if (!opt_.wholeRun && phase_ == Phase::kBegin) {
      violation(end, "the log has no CreateMutex line");
    }
  }

 private:
  enum class Phase {
    kBegin,
    kAfterTest,
    kAfterCreate,
    kRunning,
    kStopShown,
    kVentShown,
    kClosed,
    kDone
  };
  enum class Pending { kNone, kAfterCritical, kNeedFull, kNeedEmpty };
  enum class State {
    kIdle,
    kOpenedIn,
    kInCritical,
    kWaitingIn,
    kCountedIn,
    kFullIn,
    kOpenedOut,
    kWaitingOut,
    kCountedOut,
    kEmptyOut
  };
  struct Writer {
    State state = State::kIdle;
    size_t opOffset = 0;
    bool opWaited = false;
  };

  const char* phaseWant() const {
    switch (phase_) {
      case Phase::kBegin:
        return "its first line \"test\"";
      case Phase::kAfterTest:
        return "the CreateMutex line";
      case Phase::kAfterCreate:
        return "the Start prompt";
      case Phase::kRunning:
        return "the Signal stop prompt";
      case Phase::kStopShown:
        return "\"Vent paa exit\"";
      case Phase::kVentShown:
        return "the mutex's closing line";
      case Phase::kClosed:
        return "the Afsluttet prompt";
      case Phase::kDone:
        break;
    }
    return "its end";
  }

  std::string pendingWant() const {
    switch (pending_) {
      case Pending::kAfterCritical:
        return "the waiting line or the count line that must follow the critical-section line "
               "at offset " +
               num(pendingOffset_);
      case Pending::kNeedFull:
        return "\"P-hus fuld\", which must follow the count line at offset " + num(pendingOffset_) +
               " that reached " + num(opt_.pladser);
      case Pending::kNeedEmpty:
        return "\"P-hus tomt\", which must follow the count line at offset " + num(pendingOffset_) +
               " that reached 0";
      case Pending::kNone:
        break;
    }
    return "";
  }

  void outOfPlace(const Line& l, const char* where) {
    violation(l.offset, std::string(lineKindName(l.kind)) + " " + where, l.writer);
  }

  void checkName(const Line& l) {
    if (l.kind == LineKind::kCreateMutex) {
      if (!expectedName_.empty() && l.name != expectedName_) {
        violation(l.offset, "mutex " + quote(l.name) + " created, expected " + quote(expectedName_),
                  l.writer);
      }
      createdName_ = l.name;
      stats_.mutexName = l.name;
    } else if (l.name != createdName_) {
      violation(l.offset,
                std::string(lineKindName(l.kind)) + " names " + quote(l.name) +
                    ", the house created " + quote(createdName_),
                l.writer);
    }
  }

  // The opening, stopping and closing phases of a whole run, or the simple
  // frame of a house driven by a test.
  void phase(const Line& l) {
    const bool car = isCarLine(l.kind);
    if (opt_.wholeRun && writersKnown_) {
      if (car && l.writer == 0) {
        outOfPlace(l, "written by the main thread; only car threads drive");
      } else if (!car && l.writer != 0) {
        outOfPlace(l, "written by a car thread; only the main thread writes it");
      }
    }
    if (!opt_.wholeRun) {
      housePhase(l, car);
      return;
    }
    for (;;) {  // re-dispatches once a missing opening line has been reported
      switch (phase_) {
        case Phase::kBegin:
          phase_ = Phase::kAfterTest;
          if (l.kind == LineKind::kTest) {
            return;
          }
          violation(l.offset, "the log must begin with \"test\"", l.writer);
          continue;
        case Phase::kAfterTest:
          phase_ = Phase::kAfterCreate;
          if (l.kind == LineKind::kCreateMutex) {
            checkName(l);
            return;
          }
          violation(l.offset, "\"test\" must be followed by the CreateMutex line", l.writer);
          continue;
        case Phase::kAfterCreate:
          if (l.kind == LineKind::kRemark && !stats_.remark) {
            stats_.remark = true;
            checkName(l);
            return;
          }
          phase_ = Phase::kRunning;
          if (l.kind == LineKind::kPromptStart) {
            return;
          }
          if (car) {
            outOfPlace(l, "before the Start prompt");
            return;
          }
          violation(l.offset, "the Start prompt must follow the CreateMutex line", l.writer);
          if (isDriverPhaseLine(l.kind)) {
            continue;
          }
          return;
        case Phase::kRunning:
        case Phase::kStopShown:
        case Phase::kVentShown:
          running(l, car);
          return;
        case Phase::kClosed:
          if (l.kind == LineKind::kPromptAfsluttet) {
            phase_ = Phase::kDone;
          } else {
            outOfPlace(l, car ? "after the mutex was closed"
                              : "between the mutex's closing "
                                "line and the Afsluttet prompt");
          }
          return;
        case Phase::kDone:
          outOfPlace(l, "after the Afsluttet prompt, which ends the log");
          return;
      }
    }
  }

  void running(const Line& l, bool car) {
    if (car) {
      if (opt_.strictStop && phase_ == Phase::kVentShown &&
          (l.kind == LineKind::kOpenIn || l.kind == LineKind::kOpenOut)) {
        outOfPlace(l, "after \"Vent paa exit\": the car threads were stopped a second before");
      }
      return;
    }
    switch (l.kind) {
      case LineKind::kPromptStop:
        if (phase_ == Phase::kRunning) {
          phase_ = Phase::kStopShown;
        } else {
          outOfPlace(l, "shown a second time");
        }
        return;
      case LineKind::kVentPaaExit:
        if (phase_ == Phase::kStopShown) {
          phase_ = Phase::kVentShown;
        } else {
          outOfPlace(l, phase_ == Phase::kRunning ? "before the Signal stop prompt"
                                                  : "written a second time");
        }
        return;
      case LineKind::kMutexClosed:
        if (phase_ == Phase::kVentShown) {
          phase_ = Phase::kClosed;
          checkName(l);
        } else {
          outOfPlace(l, "before \"Vent paa exit\"");
        }
        return;
      default:
        outOfPlace(l, "out of place while the car threads run");
        return;
    }
  }

  void housePhase(const Line& l, bool car) {
    switch (phase_) {
      case Phase::kBegin:
        phase_ = Phase::kAfterCreate;
        if (l.kind == LineKind::kCreateMutex) {
          checkName(l);
          return;
        }
        violation(l.offset, "a house's log must begin with its CreateMutex line", l.writer);
        break;
      case Phase::kAfterCreate:
        if (l.kind == LineKind::kRemark && !stats_.remark) {
          stats_.remark = true;
          checkName(l);
          return;
        }
        phase_ = Phase::kRunning;
        break;
      case Phase::kClosed:
        outOfPlace(l, "after the mutex was closed");
        return;
      default:
        break;
    }
    if (car) {
      return;
    }
    if (l.kind == LineKind::kMutexClosed) {
      phase_ = Phase::kClosed;
      checkName(l);
      return;
    }
    outOfPlace(l, l.kind == LineKind::kCreateMutex || l.kind == LineKind::kRemark
                      ? "out of place"
                      : "in the log of a house driven without the driver");
  }

  // The state table of the house, and which mutex line may follow which.
  void table(const Line& l) {
    const bool interleavable = isInterleavable(l.kind);
    bool afterCritical = false;
    bool satisfied = false;
    if (pending_ != Pending::kNone) {
      if (interleavable && !(writersKnown_ && l.writer == pendingWriter_)) {
        // Another thread's line outside the mutex: the holder has not done
        // its next step yet.
      } else {
        const bool kindOk = (pending_ == Pending::kAfterCritical &&
                             (l.kind == LineKind::kFullWait || l.kind == LineKind::kCountIn)) ||
                            (pending_ == Pending::kNeedFull && l.kind == LineKind::kFull) ||
                            (pending_ == Pending::kNeedEmpty && l.kind == LineKind::kEmpty);
        if (!kindOk) {
          violation(l.offset, "expected " + pendingWant() + ", found the " + lineKindName(l.kind),
                    l.writer);
        } else if (writersKnown_ && l.writer != pendingWriter_) {
          violation(l.offset,
                    "writer " + num(l.writer) + " wrote the " + lineKindName(l.kind) +
                        " while writer " + num(pendingWriter_) + " held the mutex (since offset " +
                        num(pendingOffset_) + ")",
                    l.writer);
          satisfied = true;  // one fault, one message
        } else {
          afterCritical = pending_ == Pending::kAfterCritical;
          satisfied = true;
        }
        pending_ = Pending::kNone;
      }
    }
    const int64_t p = opt_.pladser;
    switch (l.kind) {
      case LineKind::kCritical:
        if (l.b != p) {
          violation(l.offset,
                    "critical-section line shows pladser " + num(l.b) + ", the house has " + num(p),
                    l.writer);
        }
        if (l.a != biler_) {
          violation(l.offset,
                    "critical-section line shows biler= " + num(l.a) + " while the house holds " +
                        num(biler_),
                    l.writer);
        }
        setPending(Pending::kAfterCritical, l);
        break;
      case LineKind::kFullWait:
        ++stats_.fullWaitLines;
        if (biler_ != p) {
          violation(l.offset,
                    "drive-in waits while the house holds " + num(biler_) + " of " + num(p) +
                        "; it waits only in a full house",
                    l.writer);
        }
        if (!writersKnown_) {
          if (afterCritical) {
            ++waitingIn_;
          } else if (waitingIn_ == 0) {
            violation(l.offset,
                      "a drive-in's waiting line without its critical-section line "
                      "before it, and no drive-in is waiting");
          }
        }
        break;
      case LineKind::kCountIn:
        ++stats_.driveIns;
        if (l.a != biler_ + 1) {
          violation(
              l.offset,
              "drive-in count " + num(l.a) + " after " + num(biler_) + "; a drive-in adds one car",
              l.writer);
        }
        if (l.a > p) {
          violation(l.offset, "count " + num(l.a) + " above the house's " + num(p) + " places",
                    l.writer);
        }
        if (!writersKnown_ && !afterCritical) {
          if (waitingIn_ == 0) {
            violation(l.offset,
                      "drive-in count line without its critical-section line, and "
                      "no drive-in is waiting");
          } else {
            --waitingIn_;
          }
        }
        setBiler(l.a);
        if (biler_ >= p) {
          setPending(Pending::kNeedFull, l);
        }
        break;
      case LineKind::kFull:
        ++stats_.timesFull;
        if (!satisfied) {
          violation(l.offset,
                    "\"P-hus fuld\" while the count is " + num(biler_) +
                        ", not right after a drive-in brought it to " + num(p),
                    l.writer);
        }
        break;
      case LineKind::kEmptyWait:
        ++stats_.emptyWaitLines;
        if (biler_ != 0) {
          violation(l.offset,
                    "drive-out waits while the house holds " + num(biler_) +
                        "; it waits only in an empty house",
                    l.writer);
        }
        break;
      case LineKind::kCountOut:
        ++stats_.driveOuts;
        if (l.a != biler_ - 1) {
          violation(l.offset,
                    "drive-out count " + num(l.a) + " after " + num(biler_) +
                        "; a drive-out takes one car",
                    l.writer);
        }
        if (l.a < 0) {
          violation(l.offset, "count " + num(l.a) + " below 0", l.writer);
        }
        setBiler(l.a);
        if (biler_ <= 0) {
          setPending(Pending::kNeedEmpty, l);
        }
        break;
      case LineKind::kEmpty:
        ++stats_.timesEmpty;
        if (!satisfied) {
          violation(l.offset,
                    "\"P-hus tomt\" while the count is " + num(biler_) +
                        ", not right after a drive-out brought it to 0",
                    l.writer);
        }
        break;
      default:
        break;
    }
  }

  void setPending(Pending p, const Line& l) {
    pending_ = p;
    pendingWriter_ = l.writer;
    pendingOffset_ = l.offset;
  }

  void setBiler(int64_t v) {
    biler_ = static_cast<int32_t>(v);
    stats_.maxBiler = std::max(stats_.maxBiler, biler_);
  }

  void countOps(LineKind kind) {
    switch (kind) {
      case LineKind::kOpenIn:
        ++stats_.opensIn;
        break;
      case LineKind::kCloseIn:
        ++stats_.closesIn;
        break;
      case LineKind::kOpenOut:
        ++stats_.opensOut;
        break;
      case LineKind::kCloseOut:
        ++stats_.closesOut;
        break;
      case LineKind::kCritical:
        ++critical_;
        break;
      default:
        break;
    }
  }

  // Without writers: the lines of each kind of operation cannot outrun the
  // lines that must come before them. Runs before countOps() counts `l`.
  void counters(const Line& l) {
    switch (l.kind) {
      case LineKind::kCritical:
        if (critical_ + 1 > stats_.opensIn) {
          violation(l.offset,
                    "critical-section line without an open drive-in "
                    "(\"Start paa bil koerer ind\") before it");
        }
        break;
      case LineKind::kCloseIn:
        if (stats_.closesIn + 1 > stats_.driveIns) {
          violation(l.offset, "drive-in closing line without a drive-in count line before it");
        }
        break;
      case LineKind::kEmptyWait:
        if (stats_.opensOut <= stats_.driveOuts) {
          violation(l.offset, "drive-out waiting line without an open drive-out before it");
        }
        break;
      case LineKind::kCountOut:
        if (stats_.driveOuts > stats_.opensOut) {  // driveOuts already counts this line
          violation(l.offset, "drive-out count line without an open drive-out before it");
        }
        break;
      case LineKind::kCloseOut:
        if (stats_.closesOut + 1 > stats_.driveOuts) {
          violation(l.offset, "drive-out closing line without a drive-out count line before it");
        }
        break;
      default:
        break;
    }
  }

  // With writers: each car thread's own sequence of lines.
  void protocol(const Line& l) {
    if (!isCarLine(l.kind)) {
      return;
    }
    Writer& w = writers_[l.writer];
    WriterStats& ws = stats_.perWriter[l.writer];
    const CarKind kind = carKindOf(l.kind);
    if (ws.kind == CarKind::kUnknown) {
      ws.kind = kind;
    } else if (ws.kind != kind) {
      violation(l.offset,
                "writer " + num(l.writer) +
                    " drives both in and out; each car thread does one kind of "
                    "operation",
                l.writer);
      ws.kind = kind;
    }
    auto bad = [&](const std::string& what) {
      violation(l.offset, "writer " + num(l.writer) + ": " + what, l.writer);
    };
    auto open = [&](State waiting, State opened) {
      if (w.state == waiting) {
        if (opt_.wholeRun) {
          bad("opens a new operation after a wait that never ended");
        }
        ++ws.cutShort;  // a wait given up at the stop; only a test drives on after it
      } else if (w.state != State::kIdle) {
        bad("opens an operation while its operation from offset " + num(w.opOffset) +
            " is still under way");
      }
      w.state = opened;
      w.opOffset = l.offset;
      w.opWaited = false;
      ++ws.operations;
    };
    auto wait = [&]() {
      ++ws.waitLines;
      if (!w.opWaited) {
        w.opWaited = true;
        ++ws.waited;
      }
    };
    switch (l.kind) {
      case LineKind::kOpenIn:
        open(State::kWaitingIn, State::kOpenedIn);
        break;
      case LineKind::kCritical:
        if (w.state == State::kWaitingIn) {
          bad("a drive-in that waited writes its count line without a second critical-section "
              "line");
        } else if (w.state != State::kOpenedIn) {
          bad("critical-section line without its opening line");
        }
        w.state = State::kInCritical;
        break;
      case LineKind::kFullWait:
        if (w.state != State::kInCritical && w.state != State::kWaitingIn) {
          bad("waiting line outside a drive-in that holds the mutex");
        }
        wait();
        w.state = State::kWaitingIn;
        break;
      case LineKind::kCountIn:
        if (w.state != State::kInCritical && w.state != State::kWaitingIn) {
          bad("count line without the critical-section line or a wait before it");
        }
        w.state = State::kCountedIn;
        break;
      case LineKind::kFull:
        if (w.state != State::kCountedIn) {
          bad("\"P-hus fuld\" not right after its own count line");
        } else {
          w.state = State::kFullIn;
        }
        break;
      case LineKind::kCloseIn:
        if (w.state != State::kCountedIn && w.state != State::kFullIn) {
          bad("closing line before its count line");
        }
        w.state = State::kIdle;
        ++ws.completed;
        break;
      case LineKind::kOpenOut:
        open(State::kWaitingOut, State::kOpenedOut);
        break;
      case LineKind::kEmptyWait:
        if (w.state != State::kOpenedOut && w.state != State::kWaitingOut) {
          bad("waiting line outside a drive-out that holds the mutex");
        }
        wait();
        w.state = State::kWaitingOut;
        break;
      case LineKind::kCountOut:
        if (w.state != State::kOpenedOut && w.state != State::kWaitingOut) {
          bad("count line without its opening line");
        }
        w.state = State::kCountedOut;
        break;
      case LineKind::kEmpty:
        if (w.state != State::kCountedOut) {
          bad("\"P-hus tomt\" not right after its own count line");
        } else {
          w.state = State::kEmptyOut;
        }
        break;
      case LineKind::kCloseOut:
        if (w.state != State::kCountedOut && w.state != State::kEmptyOut) {
          bad("closing line before its count line");
        }
        w.state = State::kIdle;
        ++ws.completed;
        break;
      default:
        break;
    }
  }

  const CheckOptions& opt_;
  CheckReport& report_;
  CheckStats& stats_;
  const bool writersKnown_;
  std::string expectedName_;
  std::string createdName_;
  Phase phase_ = Phase::kBegin;
  int32_t biler_ = 0;
  Pending pending_ = Pending::kNone;
  int pendingWriter_ = -1;
  size_t pendingOffset_ = 0;
  size_t waitingIn_ = 0;  // without writers: drive-ins now waiting
  size_t critical_ = 0;   // critical-section lines
  std::map<int, Writer> writers_;
};

// Numbers the violations' lines. They stay in the order they were found: a
// line is judged when its last piece is written, so the fault that broke into
// a line is found before what follows from it at the line's lower offset.
void finishReport(CheckReport* report, const std::vector<size_t>& lineStarts) {
  for (Violation& v : report->violations) {
    v.line = static_cast<size_t>(std::upper_bound(lineStarts.begin(), lineStarts.end(), v.offset) -
                                 lineStarts.begin());
  }
}

std::vector<size_t> lineStartsOf(std::string_view text) {
  std::vector<size_t> starts{0};
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      starts.push_back(i + 1);
    }
  }
  return starts;
}

}  // namespace

const char* lineKindName(LineKind kind) {
  switch (kind) {
    case LineKind::kTest:
      return "\"test\" line";
    case LineKind::kCreateMutex:
      return "CreateMutex line";
    case LineKind::kRemark:
      return "remark line";
    case LineKind::kPromptStart:
      return "Start prompt";
    case LineKind::kPromptStop:
      return "Signal stop prompt";
    case LineKind::kVentPaaExit:
      return "\"Vent paa exit\" line";
    case LineKind::kMutexClosed:
      return "mutex's closing line";
    case LineKind::kPromptAfsluttet:
      return "Afsluttet prompt";
    case LineKind::kOpenIn:
      return "drive-in opening line";
    case LineKind::kCritical:
      return "critical-section line";
    case LineKind::kFullWait:
      return "drive-in waiting line";
    case LineKind::kCountIn:
      return "drive-in count line";
    case LineKind::kFull:
      return "\"P-hus fuld\" line";
    case LineKind::kCloseIn:
      return "drive-in closing line";
    case LineKind::kOpenOut:
      return "drive-out opening line";
    case LineKind::kEmptyWait:
      return "drive-out waiting line";
    case LineKind::kCountOut:
      return "drive-out count line";
    case LineKind::kEmpty:
      return "\"P-hus tomt\" line";
    case LineKind::kCloseOut:
      return "drive-out closing line";
  }
  return "line";
}

std::string CheckReport::describe() const {
  std::string out;
  for (const Violation& v : violations) {
    out += "offset " + std::to_string(v.offset) + " (line " + std::to_string(v.line);
    if (v.writer >= 0) {
      out += ", writer " + std::to_string(v.writer);
    }
    out += "): " + v.what + "\n";
  }
  if (totalViolations > violations.size()) {
    out += "... and " + std::to_string(totalViolations - violations.size()) + " more violations\n";
  }
  const CheckStats& s = stats;
  out += std::to_string(totalViolations) + " violation(s); " + std::to_string(s.lines) +
         " lines, " + std::to_string(s.driveIns) + " drive-ins, " + std::to_string(s.driveOuts) +
         " drive-outs, full " + std::to_string(s.timesFull) + " times, empty " +
         std::to_string(s.timesEmpty) + " times, " + std::to_string(s.fullWaitLines) +
         " drive-in waiting lines, " + std::to_string(s.emptyWaitLines) +
         " drive-out waiting lines, at most " + std::to_string(s.maxBiler) + " cars, " +
         std::to_string(s.finalBiler) + " at the end\n";
  return out;
}

CheckReport checkLog(std::string_view log, const CheckOptions& options) {
  CheckReport report;
  Checker checker(options, &report, /*writersKnown=*/false);
  std::vector<Token> intruders;
  size_t pos = 0;
  while (pos < log.size()) {
    intruders.clear();
    ParseResult r = parseLine(log, pos, &intruders);
    for (const Token& t : intruders) {
      checker.intruder(t, r.token, t.begin);
      checker.line(checker.lineOf(t, t.begin, -1, kNpos));
    }
    if (r.status == Status::kComplete) {
      checker.line(checker.lineOf(r.token, pos, -1, kNpos));
      pos = r.token.end;
    } else if (r.status == Status::kIncomplete) {
      if (options.complete) {
        checker.violation(pos, "the log ends inside the line " + quote(log.substr(pos)));
      }
      break;
    } else {
      checker.violation(r.at, r.why);
      const size_t nl = log.find('\n', r.at);
      pos = nl == std::string_view::npos ? log.size() : nl + 1;
    }
  }
  checker.finish(log.size());
  if (!report.violations.empty()) {
    finishReport(&report, lineStartsOf(log));
  }
  return report;
}

namespace {

// The bytes that one writer has written and that do not yet make a complete
// line, with where each of its pieces lies in the whole log.
struct WriterStream {
  struct Segment {
    size_t local;   // position in `text`
    size_t global;  // offset in the log
    size_t piece;
  };
  std::string text;
  std::vector<Segment> segments;
  Resume resume;          // the parse of the unfinished line so far
  bool skipping = false;  // dropping the rest of an unrecognised line
  bool intruded = false;  // an intrusion into the pending line was reported

  const Segment& segmentAt(size_t local) const {
    auto it = std::upper_bound(segments.begin(), segments.end(), local,
                               [](size_t pos, const Segment& s) { return pos < s.local; });
    return *(it - 1);
  }
  size_t globalAt(size_t local) const {
    const Segment& s = segmentAt(local);
    return s.global + (local - s.local);
  }
  void consume(size_t n) {
    text.erase(0, n);
    size_t keep = 0;
    while (keep + 1 < segments.size() && segments[keep + 1].local <= n) {
      ++keep;
    }
    segments.erase(segments.begin(), segments.begin() + static_cast<std::ptrdiff_t>(keep));
    for (Segment& s : segments) {
      if (s.local <= n) {
        s.global += n - s.local;
        s.local = 0;
      } else {
        s.local -= n;
      }
    }
    if (text.empty()) {
      segments.clear();
      intruded = false;
    }
  }
};

bool isWholeInterleavableLine(std::string_view text) {
  for (const Template& t : kTemplates) {
    if (t.count == 1 && isInterleavable(t.kind) && t.parts[0].lit == text) {
      return true;
    }
  }
  return false;
}

}  // namespace

CheckReport checkPieces(const std::vector<Piece>& pieces, const CheckOptions& options) {
  CheckReport report;
  Checker checker(options, &report, /*writersKnown=*/true);
  std::map<int, WriterStream> streams;
  size_t pendingStreams = 0;  // streams holding an unfinished line
  size_t global = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const Piece& piece = pieces[i];
    std::string_view text = piece.text;
    if (text.empty()) {
      continue;
    }
    WriterStream& s = streams[piece.writer];
    const bool ownPending = !s.text.empty();
    // Another writer's unfinished line: only a whole single-insertion line of
    // the interleavable kind may come between its pieces.
    if (pendingStreams > (ownPending ? 1u : 0u)) {
      for (auto& [writer, other] : streams) {
        if (writer == piece.writer || other.text.empty()) {
          continue;
        }
        if (!ownPending && isWholeInterleavableLine(text)) {
          ++report.stats.interleavedLines;
        } else if (!other.intruded) {
          other.intruded = true;
          checker.violation(global,
                            "writer " + std::to_string(piece.writer) + " wrote " + quote(text) +
                                " between the pieces of writer " + std::to_string(writer) +
                                "'s line " + quote(other.text) + " begun at offset " +
                                std::to_string(other.globalAt(0)),
                            piece.writer);
        }
      }
    }
    size_t skip = 0;
    if (s.skipping) {
      const size_t nl = text.find('\n');
      if (nl == std::string_view::npos) {
        global += text.size();
        continue;
      }
      skip = nl + 1;
      s.skipping = false;
    }
    const std::string_view rest = text.substr(skip);
    const size_t restGlobal = global + skip;
    global += text.size();
    // Most pieces begin a line of their own: parse them where they are, and
    // keep only an unfinished rest.
    const bool direct = s.text.empty();
    if (!direct) {
      s.segments.push_back({s.text.size(), restGlobal, i});
      s.text.append(rest);
    }
    const std::string_view view = direct ? rest : std::string_view(s.text);
    auto offsetAt = [&](size_t pos) { return direct ? restGlobal + pos : s.globalAt(pos); };
    auto pieceAt = [&](size_t pos) { return direct ? i : s.segmentAt(pos).piece; };
    size_t pos = 0;
    while (pos < view.size()) {
      ParseResult r = parseLine(view, pos, nullptr, &s.resume);
      if (r.status == Status::kComplete) {
        const size_t offset = offsetAt(pos);
        const size_t last = pieceAt(r.token.end - 1);
        if (pieceAt(pos) != last && isInterleavable(r.token.tmpl->kind)) {
          checker.violation(offset,
                            std::string(lineKindName(r.token.tmpl->kind)) +
                                " written in several insertions; it is written "
                                "outside the mutex, so another thread's line can "
                                "split it",
                            piece.writer);
        }
        checker.line(checker.lineOf(r.token, offset, piece.writer, last));
        pos = r.token.end;
      } else if (r.status == Status::kIncomplete) {
        break;
      } else {
        checker.violation(offsetAt(r.at), r.why, piece.writer);
        const size_t nl = view.find('\n', r.at);
        if (nl == std::string_view::npos) {
          s.skipping = true;
          pos = view.size();
        } else {
          pos = nl + 1;
        }
      }
    }
    if (!direct) {
      s.consume(pos);
    } else if (pos < view.size()) {
      s.segments.push_back({0, restGlobal + pos, i});
      s.text.assign(view.substr(pos));
    }
    if (ownPending && s.text.empty()) {
      --pendingStreams;
    } else if (!ownPending && !s.text.empty()) {
      ++pendingStreams;
    }
  }
  for (const auto& [writer, s] : streams) {
    if (!s.text.empty() && options.complete) {
      checker.violation(
          s.globalAt(0),
          "the log ends inside writer " + std::to_string(writer) + "'s line " + quote(s.text),
          writer);
    }
  }
  checker.finish(global);
  if (!report.violations.empty()) {
    std::string all;
    all.reserve(global);
    for (const Piece& p : pieces) {
      all += p.text;
    }
    finishReport(&report, lineStartsOf(all));
  }
  return report;
}

}  // namespace logcheck
