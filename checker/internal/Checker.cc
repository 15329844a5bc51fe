// The rules together (see Checker.h).
#include "checker/internal/Checker.h"

#include <algorithm>
#include <utility>

namespace logcheck {

// Runs each recognised line through the rule objects and gathers their findings in one report
// owned by the caller. A front end turns a token into a Line with lineOf(), hands it to line(),
// and calls finish() after the last one. The report and the options are held by reference, so both
// must outlive the checker; PieceStream relies on this when it sets `complete` just before calling
// finish().
Checker::Checker(const CheckOptions& options, CheckReport* report, bool writersKnown,
                 std::function<void(const LineEvent&)> onLine)
    : opt_(options),
      report_(*report),
      stats_(report->stats),
      writersKnown_(writersKnown),
      onLine_(std::move(onLine)),
      sink_(report, options.maxViolations, names_),
      phases_(options, writersKnown, sink_, stats_),
      table_(options, writersKnown, sink_, stats_),
      protocol_(options, sink_, stats_),
      order_(sink_, stats_) {}

Line Checker::lineOf(const grammar::Token& t, Position at, int writer, size_t piece) const {
  Line l;
  l.kind = t.tmpl->kind;
  l.at = at;
  l.writer = writer;
  l.piece = piece;
  l.a = t.ints[0];
  l.b = t.ints[1];
  l.name = t.name;
  // A line without an o-slash is never marked, whatever encoding the options ask for.
  l.wrongOe = t.tmpl->hasOe && t.tmpl->oe != opt_.oe;
  return l;
}

void Checker::intruder(const grammar::Token& t, const grammar::Token& outer, Position at) {
  // Counted before it is judged, so a forbidden intruder is in interleavedLines as well.
  ++stats_.interleavedLines;
  const LineKind kind = t.tmpl->kind;
  if (!grammar::isInterleavable(kind)) {
    sink_.add(at, std::string(lineKindName(kind)) + " between the pieces of the " +
                      lineKindName(outer.tmpl->kind) +
                      " begun before it; only the opening and closing lines of an "
                      "operation and the driver's single-insertion lines may come there");
  }
}

void Checker::line(const Line& l) {
  ++stats_.lines;
  names_.see(l);
  if (l.wrongOe) {
    sink_.add(l.at,
              opt_.oe == OeEncoding::kSingleByte
                  ? "o-slash written as UTF-8 (C3 B8); this log writes the byte F8"
                  : "o-slash written as the byte F8; this log writes UTF-8 (C3 B8)",
              l.writer);
  }
  phases_.line(l);
  table_.line(l);
  if (writersKnown_) {
    protocol_.line(l);
  } else {
    order_.line(l);
  }
  countOps(l.kind);
  if (opt_.recordEvents || onLine_) {
    // Built after table_.line(), so that biler() gives the count this line left behind.
    const LineEvent event{l.kind, l.at.offset, l.piece, l.writer, table_.biler()};
    if (opt_.recordEvents) {
      report_.events.push_back(event);
    }
    if (onLine_) {
      onLine_(event);
    }
  }
}

void Checker::finish(Position end) {
  stats_.finalBiler = table_.biler();
  // The min keeps the unsigned difference from wrapping: 2 opened and 3 closed gives 2 - 2 = 0.
  stats_.unfinishedIn = stats_.opensIn - std::min(stats_.opensIn, stats_.closesIn);
  stats_.unfinishedOut = stats_.opensOut - std::min(stats_.opensOut, stats_.closesOut);
  protocol_.countCutShort();
  if (opt_.complete) {
    table_.finish(end);
    if (writersKnown_) {
      protocol_.finish();
    } else {
      order_.finish(end);
    }
    phases_.finish(end);
  }
  // Comes last, so that violations added by the end checks are resolved too.
  sink_.resolveReport();
}

void Checker::countOps(LineKind kind) {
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
    default:
      break;
  }
}

}  // namespace logcheck
