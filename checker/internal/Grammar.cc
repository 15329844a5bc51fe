// The lines' grammar: the table of templates, the literal, number and name
// parts, and the parser of one line with its intruders and its resumption.
#include "checker/internal/Grammar.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace logcheck::grammar {
namespace {

constexpr Part literal(std::string_view text) { return {PartType::kLit, text}; }
constexpr Part kIntPart{PartType::kInt, {}};
constexpr Part kNamePart{PartType::kName, {}};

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

bool hasName(const Template& t) {
  for (int i = 0; i < t.count; ++i) {
    if (t.parts[i].type == PartType::kName) {
      return true;
    }
  }
  return false;
}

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

// A decimal integer, maybe negative, at `*pos`; see matchPart().
Status matchInt(std::string_view text, size_t* pos, int64_t* value, std::string* why) {
  size_t p = *pos;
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

// A mutex name up to its closing quote at `*pos`; see matchPart().
Status matchName(std::string_view text, size_t* pos, std::string_view* name, std::string* why) {
  const size_t stop = text.find_first_of("'\n", *pos);
  if (stop == std::string_view::npos) {
    return Status::kIncomplete;
  }
  if (text[stop] == '\n') {
    *why = "mutex name without its closing quote";
    return Status::kMismatch;
  }
  *name = text.substr(*pos, stop - *pos);
  *pos = stop;
  return Status::kComplete;
}

// Matches one part after the first at `*pos` and advances it. On a mismatch
// `why` may name the cause.
Status matchPart(std::string_view text, size_t* pos, const Part& part, int64_t* value,
                 std::string_view* name, std::string* why) {
  switch (part.type) {
    case PartType::kLit: {
      const Status s = matchLit(text, *pos, part.lit);
      if (s == Status::kComplete) {
        *pos += part.lit.size();
      }
      return s;
    }
    case PartType::kInt:
      return matchInt(text, pos, value, why);
    case PartType::kName:
      return matchName(text, pos, name, why);
  }
  return Status::kMismatch;
}

ParseResult continueLine(std::string_view text, size_t pos, const Template* tmpl, int first,
                         size_t q, int ints, const int64_t values[2], std::vector<Token>* intruders,
                         Resume* resume);

}  // namespace

// The critical-section line and the two count lines are the only lines that a
// car thread writes in several insertions; they are written under the mutex,
// so other threads' single-insertion lines (written outside it) can fall
// between their pieces. Every other multi-insertion line is the main
// thread's, written while no car thread runs.
bool interleavesInside(LineKind kind) {
  return kind == LineKind::kCritical || kind == LineKind::kCountIn || kind == LineKind::kCountOut;
}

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

std::string quote(std::string_view text, size_t limit) {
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

bool isWholeInterleavableLine(std::string_view text) {
  for (const Template& t : kTemplates) {
    if (t.count == 1 && isInterleavable(t.kind) && t.parts[0].lit == text) {
      return true;
    }
  }
  return false;
}

// Parses one line that begins at `pos`. With `intruders` given, complete lines
// found between the pieces of a line that interleaves are parsed (without
// interleaving of their own) and appended there, in order. With `resume`
// given, an earlier incomplete parse of the same line at `pos` is continued,
// and an incomplete parse is recorded there.
ParseResult parseLine(std::string_view text, size_t pos, std::vector<Token>* intruders,
                      Resume* resume) {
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

namespace {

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

}  // namespace

}  // namespace logcheck::grammar
