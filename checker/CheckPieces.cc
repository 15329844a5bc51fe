// The front end for a log whose every insertion and its writer are known:
// each writer's insertions are lexed as a stream of its own, the rule that
// only whole single-insertion lines may come between the pieces of another
// writer's line is checked piece by piece, and every position is numbered as
// it goes, so that nothing of the log is kept but unfinished lines.
#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "checker/LogChecker.h"
#include "checker/PieceStream.h"
#include "checker/internal/Checker.h"
#include "checker/internal/Grammar.h"
#include "checker/internal/LineCounter.h"

namespace logcheck {
namespace {

using grammar::ParseResult;
using grammar::quote;
using grammar::Status;

size_t newlinesIn(std::string_view text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The bytes that one writer has written and that do not yet make a complete
// line, with where each of its pieces lies in the whole log.
struct WriterStream {
  struct Segment {
    size_t local;  // position in `text`
    Position at;   // where it lies in the log
    size_t piece;
  };
  std::string text;
  std::vector<Segment> segments;
  grammar::Resume resume;  // the parse of the unfinished line so far
  bool skipping = false;   // dropping the rest of an unrecognised line
  bool intruded = false;   // an intrusion into the pending line was reported
  int intruder = -1;       // and who wrote it
  bool countTold = false;  // the pending line is a count line, and the checker knows it

  const Segment& segmentAt(size_t local) const {
    auto it = std::upper_bound(segments.begin(), segments.end(), local,
                               [](size_t pos, const Segment& s) { return pos < s.local; });
    return *(it - 1);
  }
  Position positionAt(size_t local) const {
    const Segment& s = segmentAt(local);
    return {s.at.offset + (local - s.local),
            s.at.line + newlinesIn(std::string_view(text).substr(s.local, local - s.local))};
  }
  // Drops the first `n` bytes, which made complete lines.
  void consume(size_t n) {
    size_t keep = 0;
    while (keep + 1 < segments.size() && segments[keep + 1].local <= n) {
      ++keep;
    }
    segments.erase(segments.begin(), segments.begin() + static_cast<std::ptrdiff_t>(keep));
    for (Segment& s : segments) {
      if (s.local <= n) {
        s.at.line += newlinesIn(std::string_view(text).substr(s.local, n - s.local));
        s.at.offset += n - s.local;
        s.local = 0;
      } else {
        s.local -= n;
      }
    }
    text.erase(0, n);
    if (n > 0) {
      countTold = false;  // what is left is a line of its own
    }
    if (text.empty()) {
      segments.clear();
      intruded = false;
    }
  }
};

}  // namespace

struct PieceStream::Impl {
  Impl(const CheckOptions& o, std::function<void(const LineEvent&)> onLine)
      : options(o), checker(options, &report, /*writersKnown=*/true, std::move(onLine)) {}

  void add(int writer, std::string_view text);
  void checkIntrusion(int writer, std::string_view text, bool ownPending);
  // Parses what `s` can complete of `view`; returns where the unfinished
  // rest begins.
  size_t parse(WriterStream& s, int writer, std::string_view view, bool direct, Position restAt);
  CheckReport finish(bool complete);

  CheckOptions options;
  CheckReport report;
  Checker checker;
  std::map<int, WriterStream> streams;
  size_t pendingStreams = 0;  // streams holding an unfinished line
  size_t pieces = 0;
  Position end;  // the end of the log so far
};

void PieceStream::Impl::add(int writer, std::string_view text) {
  const size_t index = pieces++;
  if (text.empty()) {
    return;
  }
  WriterStream& s = streams[writer];
  const bool ownPending = !s.text.empty();
  if (pendingStreams > (ownPending ? 1U : 0U)) {
    checkIntrusion(writer, text, ownPending);
  }
  size_t skip = 0;
  if (s.skipping) {
    const size_t nl = text.find('\n');
    if (nl == std::string_view::npos) {
      end = {end.offset + text.size(), end.line};
      return;
    }
    skip = nl + 1;
    s.skipping = false;
  }
  const std::string_view rest = text.substr(skip);
  const Position restAt{end.offset + skip, end.line + newlinesIn(text.substr(0, skip))};
  end = {end.offset + text.size(), restAt.line + newlinesIn(rest)};
  // Most pieces begin a line of their own: parse them where they are, and
  // keep only an unfinished rest.
  const bool direct = s.text.empty();
  if (!direct) {
    s.segments.push_back({s.text.size(), restAt, index});
    s.text.append(rest);
  }
  const std::string_view view = direct ? rest : std::string_view(s.text);
  const size_t pos = parse(s, writer, view, direct, restAt);
  if (!direct) {
    s.consume(pos);
  } else if (pos < view.size()) {
    s.segments.push_back(
        {0, {restAt.offset + pos, restAt.line + newlinesIn(view.substr(0, pos))}, index});
    s.text.assign(view.substr(pos));
    s.countTold = false;
  }
  // A count line under way: the house has changed its count already.
  const grammar::Template* pending = s.resume.tmpl;
  if (!s.text.empty() && !s.countTold && pending != nullptr &&
      (pending->kind == LineKind::kCountIn || pending->kind == LineKind::kCountOut)) {
    s.countTold = true;
    checker.countBegun(writer, pending->kind, s.positionAt(0));
  }
  if (ownPending && s.text.empty()) {
    --pendingStreams;
  } else if (!ownPending && !s.text.empty()) {
    ++pendingStreams;
  }
}

// Another writer's unfinished line: only a whole single-insertion line of the
// interleavable kind may come between its pieces.
void PieceStream::Impl::checkIntrusion(int writer, std::string_view text, bool ownPending) {
  const WriterStream& own = streams.at(writer);
  for (auto& [other, stream] : streams) {
    if (other == writer || stream.text.empty()) {
      continue;
    }
    if (!ownPending && grammar::isWholeInterleavableLine(text)) {
      ++report.stats.interleavedLines;
    } else if (ownPending && own.intruded && own.intruder == other) {
      // Two lines that split each other are one collision, told once.
      stream.intruded = true;
      stream.intruder = writer;
    } else if (!stream.intruded) {
      stream.intruded = true;
      stream.intruder = writer;
      const Position begun = stream.positionAt(0);
      const std::string intruder = Checker::who(writer);
      const std::string owner = Checker::who(other);
      std::string what = intruder;
      what += " wrote " + quote(text) + " between the pieces of ";
      what += owner;
      what += "'s line " + quote(stream.text) + " begun on line " + std::to_string(begun.line);
      // Every line but the interleavable ones is written under the mutex:
      // when the broken line is one of them too, two threads wrote under it
      // at once.
      const grammar::Template* broken = stream.resume.tmpl;
      const bool underMutex = broken != nullptr && grammar::interleavesInside(broken->kind);
      checker.violation(
          end, std::move(what), writer,
          {{begun, other,
            owner + (underMutex ? " begins the " + std::string(lineKindName(broken->kind)) +
                                      ", which it writes under the mutex"
                                : std::string(" begins its line here"))},
           {end, writer,
            intruder + " writes into the middle of it" +
                (underMutex ? ": two threads write under the mutex at once, so one of them "
                              "does not own it"
                            : "")}});
    }
  }
}

size_t PieceStream::Impl::parse(WriterStream& s, int writer, std::string_view view, bool direct,
                                Position restAt) {
  const size_t index = pieces - 1;
  LineCounter lines(view, restAt.line);  // the direct case only
  auto positionAt = [&](size_t pos) {
    if (!direct) {
      return s.positionAt(pos);
    }
    return Position{restAt.offset + pos, lines.at(pos).line};
  };
  auto pieceAt = [&](size_t pos) { return direct ? index : s.segmentAt(pos).piece; };
  size_t pos = 0;
  while (pos < view.size()) {
    ParseResult r = grammar::parseLine(view, pos, nullptr, &s.resume);
    if (r.status == Status::kComplete) {
      const Position at = positionAt(pos);
      const size_t last = pieceAt(r.token.end - 1);
      const LineKind kind = r.token.tmpl->kind;
      if (pieceAt(pos) != last && grammar::isInterleavable(kind)) {
        checker.violation(at,
                          std::string(lineKindName(kind)) +
                              " written in several insertions; it is written outside the "
                              "mutex, so another thread's line can split it",
                          writer);
      }
      checker.line(checker.lineOf(r.token, at, writer, last));
      pos = r.token.end;
    } else if (r.status == Status::kIncomplete) {
      break;
    } else {
      checker.violation(positionAt(r.at), r.why, writer);
      const size_t nl = view.find('\n', r.at);
      if (nl == std::string_view::npos) {
        s.skipping = true;
        pos = view.size();
      } else {
        pos = nl + 1;
      }
    }
  }
  return pos;
}

CheckReport PieceStream::Impl::finish(bool complete) {
  options.complete = complete;
  for (const auto& [writer, s] : streams) {
    if (!s.text.empty() && options.complete) {
      checker.violation(s.positionAt(0),
                        "the log ends inside " + Checker::who(writer) + "'s line " + quote(s.text),
                        writer);
    }
  }
  checker.finish(end);
  return std::move(report);
}

PieceStream::PieceStream(const CheckOptions& options, std::function<void(const LineEvent&)> onLine)
    : impl_(std::make_unique<Impl>(options, std::move(onLine))) {}

PieceStream::~PieceStream() = default;

void PieceStream::add(int writer, std::string_view text) { impl_->add(writer, text); }

CheckReport PieceStream::finish(bool complete) { return impl_->finish(complete); }

size_t PieceStream::bytes() const { return impl_->end.offset; }

size_t PieceStream::newlines() const { return impl_->end.line - 1; }

const CheckStats& PieceStream::stats() const { return impl_->report.stats; }

size_t PieceStream::totalViolations() const { return impl_->report.totalViolations; }

std::vector<Violation> PieceStream::violationsSoFar() const {
  return impl_->checker.violationsSoFar();
}

CheckReport checkPieces(const std::vector<Piece>& pieces, const CheckOptions& options) {
  PieceStream stream(options);
  for (const Piece& piece : pieces) {
    stream.add(piece.writer, piece.text);
  }
  return stream.finish(options.complete);
}

}  // namespace logcheck
