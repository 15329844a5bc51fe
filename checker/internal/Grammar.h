// Internal to checker/. The grammar of the log's lines: each line is a
// sequence of parts (literal text, a decimal integer, or a mutex name up to
// its closing quote), and a parser that reads one line at a time, says when
// the text ends inside one, and takes in the single-insertion lines that may
// come between the pieces of a line that a car thread writes under the mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "checker/LogChecker.h"

namespace logcheck::grammar {

inline constexpr size_t kNpos = static_cast<size_t>(-1);

enum class PartType { kLit, kInt, kName };

struct Part {
  PartType type;
  std::string_view lit;
};

// One kind of line. No line's first literal is a prefix of another's, so the
// first literal alone picks the line. The fields stand in the order the table
// reads; the few padding bytes of a table of some twenty lines do not matter.
struct Template {  // NOLINT(clang-analyzer-optin.performance.Padding)
  LineKind kind{};
  Part parts[5];
  int count = 0;
  // Only the wait lines carry an o-slash; the others say kSingleByte and are
  // never compared.
  OeEncoding oe = OeEncoding::kSingleByte;
  bool hasOe = false;
};

// The critical-section line and the two count lines: written by a car thread
// in several insertions under the mutex (see Grammar.cc).
bool interleavesInside(LineKind kind);

// The lines that may come between the pieces of a multi-insertion line: each
// is written in one insertion, outside the mutex (the opening and closing
// lines) or by the driver while the car threads run.
bool isInterleavable(LineKind kind);

// `text` is exactly one whole line of the interleavable kind.
bool isWholeInterleavableLine(std::string_view text);

// A line that a car thread writes.
bool isCarLine(LineKind kind);

// The driver's lines that move a whole run from one phase to the next.
bool isDriverPhaseLine(LineKind kind);

// Whether a car line belongs to a drive-in or a drive-out.
CarKind carKindOf(LineKind kind);

// Quotes a stretch of the log for a message: line feeds as \n, other bytes
// outside printable ASCII as \xHH, cut after `limit` bytes.
std::string quote(std::string_view text, size_t limit = 60);

// A recognised line: its template, where it lies in the parsed text, its
// numbers and its name.
struct Token {
  const Template* tmpl = nullptr;
  size_t begin = 0;  // positions in the parsed text
  size_t end = 0;
  int64_t ints[2] = {0, 0};
  std::string_view name;
};

enum class Status { kComplete, kIncomplete, kMismatch };

struct ParseResult {
  Status status = Status::kIncomplete;
  Token token;      // kComplete
  size_t at = 0;    // kMismatch: where the unexpected text begins
  std::string why;  // kMismatch
};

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
                      Resume* resume = nullptr);

}  // namespace logcheck::grammar
