// The page of one run: the picture of its lines and lanes, drawn from the
// record, the checker's events and the phases, and the page's sources with
// the run's data set into them (see Html.h).
#include "sim/run/Html.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "sim/run/Markup.h"
#include "sim/run/PageSources.h"

namespace sim {
namespace {

// A sleep this long or longer is a pause between two operations, not a poll:
// the house polls every 10 ms and the shortest pause is two seconds. A car
// whose poll ends with the stop returns and pauses without touching the mutex
// again, so the length is the only sign that its polling is over.
constexpr uint32_t kPauseLeastMs = 1000;

struct ThreadTrack {
  bool open = false;
  LanePhase phase = LanePhase::kPausing;
  uint64_t fromMs = 0;
  uint32_t polls = 0;
  bool afterWaitLine = false;  // wrote its waiting line and has not let go of the mutex since
  // Wrote a count line and has yet to clear the other flag: the house clears
  // it last, after its count line, just before it lets go of the mutex.
  bool clearsFuld = false;
  bool clearsTomt = false;
};

class Picturer {
 public:
  Picturer(const RunResult& run, const logcheck::CheckReport& report) : run_(run), report_(report) {
    int threads = 1;
    for (const logcheck::Piece& piece : run.pieces) {
      threads = std::max(threads, piece.writer + 1);
    }
    for (const PhaseEvent& event : run.phases) {
      threads = std::max(threads, event.thread + 1);
    }
    tracks_.resize(static_cast<size_t>(threads));
    picture_.lanes.resize(static_cast<size_t>(threads));
  }

  RunPicture take() {
    size_t phase = 0;
    size_t event = 0;
    const auto& events = report_.events;
    for (size_t p = 0; p < run_.pieces.size(); ++p) {
      while (phase < run_.phases.size() && run_.phases[phase].piecesBefore <= p) {
        apply(run_.phases[phase++]);
      }
      const logcheck::Piece& piece = run_.pieces[p];
      const uint64_t at = run_.pieceTimesMs[p];
      // A thread that writes has left its pause, and the main thread its prompt.
      ThreadTrack& writer = track(piece.writer);
      if (writer.open &&
          (writer.phase == LanePhase::kPausing || writer.phase == LanePhase::kPrompt)) {
        close(piece.writer, at);
      }
      // The lines this piece completes count before any line it ends.
      while (event < events.size() && events[event].piece <= p) {
        apply(events[event++], at);
      }
      for (char c : piece.text) {
        if (lineStarts_.size() == picture_.lines.size()) {
          lineStarts_.push_back(offset_);
        }
        ++offset_;
        if (piece.writer >= 0 && piece.writer < 32) {
          writers_ |= 1U << static_cast<unsigned>(piece.writer);
        }
        if (c == '\n') {
          endLine(at);
        } else {
          line_ += c;
        }
      }
    }
    while (phase < run_.phases.size()) {
      apply(run_.phases[phase++]);
    }
    if (!line_.empty() || writers_ != 0) {
      endLine(run_.pieceTimesMs.empty() ? 0 : run_.pieceTimesMs.back());
    }
    for (size_t t = 0; t < tracks_.size(); ++t) {
      close(static_cast<int>(t), run_.endTimeMs);
    }
    countFromLineStarts();
    return std::move(picture_);
  }

 private:
  // A thread's lane: its track and its spans have one index.
  size_t laneOf(int thread) const {
    return static_cast<size_t>(std::clamp(thread, 0, static_cast<int>(tracks_.size()) - 1));
  }
  ThreadTrack& track(int thread) { return tracks_[laneOf(thread)]; }

  void close(int thread, uint64_t at) {
    ThreadTrack& t = track(thread);
    if (t.open) {
      picture_.lanes[laneOf(thread)].push_back(
          {t.fromMs, std::max(at, t.fromMs), t.phase, t.polls});
      t.open = false;
    }
  }

  void open(int thread, LanePhase phase, uint64_t at) {
    close(thread, at);
    ThreadTrack& t = track(thread);
    t.open = true;
    t.phase = phase;
    t.fromMs = at;
    t.polls = 0;
  }

  void apply(const PhaseEvent& event) {
    ThreadTrack& t = track(event.thread);
    switch (event.kind) {
      case PhaseKind::kMutexWait:
        open(event.thread, LanePhase::kMutexWait, event.atMs);
        break;
      case PhaseKind::kMutexOwned:
        open(event.thread, LanePhase::kOwns, event.atMs);
        owner_ = event.thread;
        break;
      case PhaseKind::kMutexReleased:
        clearFlags(t);
        close(event.thread, event.atMs);
        if (owner_ == event.thread) {
          owner_ = -1;
        }
        if (t.afterWaitLine) {
          open(event.thread, LanePhase::kPolling, event.atMs);
          t.afterWaitLine = false;
        }
        break;
      case PhaseKind::kSleep:
        if (t.open && t.phase == LanePhase::kPolling && event.argument < kPauseLeastMs) {
          ++t.polls;
        } else if (event.thread != 0) {
          // The main thread's one sleep lies inside its shutdown, drawn from its lines.
          open(event.thread, LanePhase::kPausing, event.atMs);
        }
        break;
      case PhaseKind::kEnded:
        close(event.thread, event.atMs);
        break;
    }
  }

  void apply(const logcheck::LineEvent& event, uint64_t at) {
    using logcheck::LineKind;
    switch (event.kind) {
      case LineKind::kFullWait:
      case LineKind::kEmptyWait:
        track(event.writer).afterWaitLine = true;
        break;
      case LineKind::kPromptStart:
      case LineKind::kPromptStop:
      case LineKind::kPromptAfsluttet:
        open(event.writer, LanePhase::kPrompt, at);
        break;
      case LineKind::kVentPaaExit:
        open(event.writer, LanePhase::kShutdown, at);
        break;
      // The flags as the lines tell them. A house that never takes the mutex
      // has cleared its flag by the time it writes its closing line.
      case LineKind::kFull:
        fuld_ = true;
        break;
      case LineKind::kEmpty:
        tomt_ = true;
        break;
      case LineKind::kCountIn:
        track(event.writer).clearsTomt = true;
        break;
      case LineKind::kCountOut:
        track(event.writer).clearsFuld = true;
        break;
      case LineKind::kCloseIn:
      case LineKind::kCloseOut:
        clearFlags(track(event.writer));
        break;
      case LineKind::kMutexClosed:
        close(event.writer, at);
        break;
      default:
        break;
    }
  }

  void clearFlags(ThreadTrack& t) {
    if (t.clearsTomt) {
      tomt_ = false;
    }
    if (t.clearsFuld) {
      fuld_ = false;
    }
    t.clearsTomt = t.clearsFuld = false;
  }

  // The house changes its count before it writes the count line, so a line
  // shows the count of the count lines begun by its end, even when another
  // thread's line splits a count line in two. The checker counts a line when
  // its last piece is written; the page would then show the old count on the
  // line that already reads the new one.
  void countFromLineStarts() {
    using logcheck::LineKind;
    std::vector<std::pair<size_t, int32_t>> counts;  // (offset of the line, count)
    for (const logcheck::LineEvent& event : report_.events) {
      if (event.kind == LineKind::kCountIn || event.kind == LineKind::kCountOut) {
        counts.emplace_back(event.offset, event.biler);
      }
    }
    std::stable_sort(counts.begin(), counts.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    size_t next = 0;
    int32_t biler = 0;
    for (size_t line = 0; line < picture_.states.size(); ++line) {
      const size_t end = line + 1 < lineStarts_.size() ? lineStarts_[line + 1] : offset_;
      while (next < counts.size() && counts[next].first < end) {
        biler = counts[next++].second;
      }
      picture_.states[line].biler = biler;
    }
  }

  void endLine(uint64_t at) {
    LineState state;
    state.atMs = at;
    state.writers = writers_;
    state.owner = owner_;
    for (size_t t = 0; t < tracks_.size() && t < 32; ++t) {
      if (!tracks_[t].open) {
        continue;
      }
      const LanePhase phase = tracks_[t].phase;
      state.pollers |= phase == LanePhase::kPolling ? 1U << t : 0U;
      state.waiters |= phase == LanePhase::kMutexWait ? 1U << t : 0U;
      state.pausers |= phase == LanePhase::kPausing ? 1U << t : 0U;
    }
    state.fuld = fuld_;
    state.tomt = tomt_;
    picture_.lines.push_back(std::move(line_));
    picture_.states.push_back(state);
    line_.clear();
    writers_ = 0;
  }

  const RunResult& run_;
  const logcheck::CheckReport& report_;
  std::vector<ThreadTrack> tracks_;
  RunPicture picture_;
  std::string line_;
  std::vector<size_t> lineStarts_;  // the offset of each line's first byte
  size_t offset_ = 0;               // bytes of the log so far
  uint32_t writers_ = 0;
  int owner_ = -1;
  bool fuld_ = false;  // the house starts empty
  bool tomt_ = true;
};

// The length of the UTF-8 sequence that starts `text`, 0 if none does.
size_t utf8Length(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  const size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                        : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xC2 && lead <= 0xDF ? 2
                                                       : 0;
  if (length == 0 || text.size() < length) {
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0U) != 0x80U) {
      return 0;
    }
  }
  return length;
}

// A JSON string. UTF-8 passes as it is (a file name on the command line);
// any other byte above 0x7F is the program's single-byte text (its only one
// is the o-slash), so it stands for the character of that number. '<', '>'
// and '&' are escaped so that no text can end the script element it sits in.
void putString(std::string& out, std::string_view text) {
  out += '"';
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    const auto c = static_cast<unsigned char>(ch);
    const size_t utf8 = c >= 0x80 ? utf8Length(text.substr(i)) : 0;
    if (utf8 > 0) {
      out.append(text.substr(i, utf8));
      i += utf8 - 1;
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c >= 0x7F || c == '<' || c == '>' || c == '&') {
      char escaped[8];
      (void)std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += ch;
    }
  }
  out += '"';
}

void putKey(std::string& out, std::string_view key) {
  if (out.back() != '{') {
    out += ',';
  }
  putString(out, key);
  out += ':';
}

template <typename T, typename Get>
void putNumbers(std::string& out, const std::vector<T>& items, Get get) {
  out += '[';
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) {
      out += ',';
    }
    out += std::to_string(get(items[i], i));
  }
  out += ']';
}

std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16U |
                       static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8U |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (unsigned shift : {18U, 12U, 6U, 0U}) {
      out += kDigits[(v >> shift) & 63U];
    }
  }
  if (i < bytes.size()) {
    uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16U;
    if (i + 1 < bytes.size()) {
      v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8U;
    }
    out += kDigits[(v >> 18U) & 63U];
    out += kDigits[(v >> 12U) & 63U];
    out += i + 1 < bytes.size() ? kDigits[(v >> 6U) & 63U] : '=';
    out += '=';
  }
  return out;
}

// Replaces the first `marker` at or after `from`, and moves `from` past what
// was put in, so that nothing put in is ever taken for a later marker.
void replaceNext(std::string& text, size_t& from, std::string_view marker, std::string_view with) {
  const size_t at = text.find(marker, from);
  if (at == std::string::npos) {
    return;
  }
  text.replace(at, marker.size(), with);
  from = at + with.size();
}

std::string dataJson(const RunPicture& picture, const logcheck::CheckReport& report,
                     const RunAnalysis& analysis, const HtmlAbout& about, int32_t pladser) {
  std::string out = "{";
  putKey(out, "title");
  putString(out, about.title);
  putKey(out, "command");
  putString(out, about.command);
  putKey(out, "summary");
  putString(out, about.summary);
  putKey(out, "fault");
  putString(out, about.fault);
  putKey(out, "pladser");
  out += std::to_string(pladser);
  putKey(out, "durationMs");
  out += std::to_string(analysis.durationMs);

  // Threads by id: the main thread, then the car threads by their driver's names.
  putKey(out, "threads");
  out += '[';
  for (size_t t = 0; t < picture.lanes.size(); ++t) {
    std::string name = t == 0 ? "main" : "T" + std::to_string(t);
    std::string kind = t == 0 ? "main" : "";
    for (const CarActivity& car : analysis.cars) {
      if (car.writer == static_cast<int>(t)) {
        name = car.name;
        kind = car.name.rfind("ind", 0) == 0 ? "in" : "out";
      }
    }
    out += t > 0 ? ",{" : "{";
    putKey(out, "name");
    putString(out, name);
    putKey(out, "kind");
    putString(out, kind);
    out += '}';
  }
  out += ']';

  // The lines' states, times as differences to keep the page small.
  const auto& states = picture.states;
  putKey(out, "lineDt");
  putNumbers(out, states, [&](const LineState& s, size_t i) {
    return s.atMs - (i == 0 ? 0 : states[i - 1].atMs);
  });
  putKey(out, "lineWriters");
  putNumbers(out, states, [](const LineState& s, size_t) { return s.writers; });
  putKey(out, "lineBiler");
  putNumbers(out, states, [](const LineState& s, size_t) { return s.biler; });
  putKey(out, "lineOwner");
  putNumbers(out, states, [](const LineState& s, size_t) { return s.owner; });
  putKey(out, "linePollers");
  putNumbers(out, states, [](const LineState& s, size_t) { return s.pollers; });
  putKey(out, "lineWaiters");
  putNumbers(out, states, [](const LineState& s, size_t) { return s.waiters; });
  putKey(out, "linePausers");
  putNumbers(out, states, [](const LineState& s, size_t) { return s.pausers; });
  // Bit 0: fuld, bit 1: tomt.
  putKey(out, "lineFlags");
  putNumbers(out, states,
             [](const LineState& s, size_t) { return (s.fuld ? 1 : 0) | (s.tomt ? 2 : 0); });

  // Each lane as (start difference, length, phase, polls) quadruples.
  putKey(out, "lanes");
  out += '[';
  for (size_t t = 0; t < picture.lanes.size(); ++t) {
    out += t > 0 ? ",[" : "[";
    uint64_t previous = 0;
    bool first = true;
    for (const PhaseSpan& span : picture.lanes[t]) {
      out += first ? "" : ",";
      first = false;
      out += std::to_string(span.fromMs - std::min(previous, span.fromMs)) + ',' +
             std::to_string(span.toMs - span.fromMs) + ',' +
             std::to_string(static_cast<int>(span.phase)) + ',' + std::to_string(span.polls);
      previous = span.fromMs;
    }
    out += ']';
  }
  out += ']';

  putKey(out, "occupancy");
  out += '[';
  uint64_t previous = 0;
  for (size_t i = 0; i < analysis.occupancy.size(); ++i) {
    const CountStep& step = analysis.occupancy[i];
    out += i > 0 ? "," : "";
    out += std::to_string(step.atMs - std::min(previous, step.atMs)) + ',' +
           std::to_string(step.biler);
    previous = step.atMs;
  }
  out += ']';

  putKey(out, "violations");
  out += '[';
  for (size_t i = 0; i < report.violations.size(); ++i) {
    const logcheck::Violation& v = report.violations[i];
    out += i > 0 ? ",{" : "{";
    putKey(out, "line");
    out += std::to_string(v.line);
    putKey(out, "writer");
    putString(out, v.writer >= 0 ? carName(report.stats, v.writer) : "");
    putKey(out, "what");
    putString(out, v.what);
    out += '}';
  }
  out += ']';
  putKey(out, "totalViolations");
  out += std::to_string(report.totalViolations);
  putKey(out, "linesChecked");
  out += std::to_string(report.stats.lines);
  out += '}';
  return out;
}

}  // namespace

RunPicture pictureRun(const RunResult& run, const logcheck::CheckReport& report) {
  return Picturer(run, report).take();
}

std::string renderHtml(const RunResult& run, const logcheck::CheckReport& report,
                       const RunAnalysis& analysis, const HtmlAbout& about, int32_t pladser) {
  const RunPicture picture = pictureRun(run, report);
  std::string page = kPageHtml;
  // The markers stand in this order in the page.
  size_t from = 0;
  replaceNext(page, from, "@@TITLE@@", escapeMarkup(about.title));
  replaceNext(page, from, "/*@@STYLE@@*/", kPageCss);
  replaceNext(page, from, "@@DATA@@", dataJson(picture, report, analysis, about, pladser));
  replaceNext(page, from, "@@LOG@@", base64(run.log()));
  replaceNext(page, from, "/*@@SCRIPT@@*/", kPageJs);
  return page;
}

}  // namespace sim
