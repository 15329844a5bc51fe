// The picture of one run, drawn from the record, the checker's judged lines
// and the phases as they arrive (see Picture.h).
#include "sim/run/Picture.h"

#include <algorithm>

namespace sim {
namespace {

// A sleep this long or longer is a pause between two operations, not a poll:
// the house polls every 10 ms and the shortest pause is two seconds. A car
// whose poll ends with the stop returns and pauses without touching the mutex
// again, so the length is the only sign that its polling is over.
constexpr uint32_t kPauseLeastMs = 1000;

uint32_t bitOf(int thread) {
  return thread >= 0 && thread < 32 ? 1U << static_cast<unsigned>(thread) : 0U;
}

}  // namespace

const char* lanePhaseName(LanePhase phase) {
  switch (phase) {
    case LanePhase::kMutexWait:
      return "mutex-wait";
    case LanePhase::kOwns:
      return "owns";
    case LanePhase::kPolling:
      return "polling";
    case LanePhase::kPausing:
      return "pausing";
    case LanePhase::kPrompt:
      return "prompt";
    case LanePhase::kShutdown:
      return "shutdown";
    case LanePhase::kUnguarded:
      return "unguarded";
  }
  return "pausing";
}

RunPicturer::Track& RunPicturer::track(int thread) {
  const auto at = static_cast<size_t>(std::clamp(thread, 0, 255));
  if (at >= tracks_.size()) {
    tracks_.resize(at + 1);
  }
  return tracks_[at];
}

void RunPicturer::close(int thread, uint64_t at) {
  Track& t = track(thread);
  if (t.open) {
    out_.span(std::clamp(thread, 0, 255), {t.fromMs, std::max(at, t.fromMs), t.fromLine,
                                           std::max(lines_, t.fromLine), t.phase, t.polls});
    t.open = false;
  }
}

void RunPicturer::open(int thread, LanePhase phase, uint64_t at) {
  close(thread, at);
  Track& t = track(thread);
  t.open = true;
  t.phase = phase;
  t.fromMs = at;
  t.fromLine = lines_;
  t.polls = 0;
  t.idle = false;
}

void RunPicturer::phase(int thread, uint64_t timeMs, PhaseKind kind, uint32_t argument) {
  Track& t = track(thread);
  switch (kind) {
    case PhaseKind::kMutexWait:
      open(thread, LanePhase::kMutexWait, timeMs);
      break;
    case PhaseKind::kMutexOwned:
      open(thread, LanePhase::kOwns, timeMs);
      owner_ = thread;
      break;
    case PhaseKind::kMutexReleased:
      clearFlags(t);
      close(thread, timeMs);
      if (owner_ == thread) {
        owner_ = -1;
      }
      if (t.afterWaitLine) {
        open(thread, LanePhase::kPolling, timeMs);
        t.afterWaitLine = false;
      } else {
        t.idle = true;
        t.idleMs = timeMs;
        t.idleLine = lines_;
      }
      break;
    case PhaseKind::kSleep:
      if (t.open && t.phase == LanePhase::kPolling && argument < kPauseLeastMs) {
        ++t.polls;
      } else if (thread != 0) {
        // The main thread's one sleep lies inside its shutdown, drawn from its lines.
        open(thread, LanePhase::kPausing, timeMs);
      }
      break;
    case PhaseKind::kEnded:
      close(thread, timeMs);
      break;
  }
}

void RunPicturer::judged(const logcheck::LineEvent& event) { judged_.push_back(event); }

void RunPicturer::piece(int writer, uint64_t timeMs, std::string_view text) {
  lastMs_ = timeMs;
  // A thread that writes has left its pause, and the main thread its prompt.
  Track& w = track(writer);
  if (w.open && (w.phase == LanePhase::kPausing || w.phase == LanePhase::kPrompt)) {
    close(writer, timeMs);
  }
  // The lines this piece completes count before any line it ends.
  for (const logcheck::LineEvent& event : judged_) {
    apply(event, timeMs);
  }
  judged_.clear();
  for (char c : text) {
    Track& t = track(writer);
    if (!t.inLine) {
      t.inLine = true;
      t.lineStart = offset_;
    }
    ++offset_;
    writers_ |= bitOf(writer);
    if (c == '\n') {
      t.inLine = false;
      endLine(timeMs);
    } else {
      line_ += c;
    }
  }
  flushLines(false);
}

void RunPicturer::apply(const logcheck::LineEvent& event, uint64_t at) {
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
    case LineKind::kCountOut:
      if (event.kind == LineKind::kCountIn) {
        track(event.writer).clearsTomt = true;
      } else {
        track(event.writer).clearsFuld = true;
      }
      counts_.push_back({event.offset, event.biler});
      if (owner_ != event.writer) {
        unguarded_ |= bitOf(event.writer);
        Track& t = track(event.writer);
        const bool fromRelease = !t.open && t.idle;
        const uint64_t sinceMs = t.idleMs, sinceLine = t.idleLine;
        open(event.writer, LanePhase::kUnguarded, at);
        if (fromRelease) {
          t.fromMs = sinceMs;
          t.fromLine = sinceLine;
        }
      }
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

void RunPicturer::clearFlags(Track& t) {
  if (t.clearsTomt) {
    tomt_ = false;
  }
  if (t.clearsFuld) {
    fuld_ = false;
  }
  t.clearsTomt = t.clearsFuld = false;
}

void RunPicturer::endLine(uint64_t at) {
  LineState state;
  state.atMs = at;
  state.writers = writers_;
  state.owner = owner_;
  for (size_t t = 0; t < tracks_.size() && t < 32; ++t) {
    if (!tracks_[t].open) {
      continue;
    }
    const LanePhase phase = tracks_[t].phase;
    const uint32_t bit = 1U << t;
    state.pollers |= phase == LanePhase::kPolling ? bit : 0U;
    state.waiters |= phase == LanePhase::kMutexWait ? bit : 0U;
    state.pausers |= phase == LanePhase::kPausing ? bit : 0U;
  }
  state.unguarded = unguarded_;
  state.fuld = fuld_;
  state.tomt = tomt_;
  pending_.push_back({std::move(line_), state, offset_});
  ++lines_;
  line_.clear();
  writers_ = 0;
  unguarded_ = 0;
}

// The house changes its count before it writes the count line, so a line
// shows the count of the count lines begun by its end, even when another
// thread's line splits a count line in two. The checker counts a line when
// its last piece is written; the page would then show the old count on the
// line that already reads the new one. So a line waits until no line still
// unfinished began before its end: no count line to come can change it.
void RunPicturer::flushLines(bool all) {
  size_t settled = offset_;
  if (!all) {
    for (const Track& t : tracks_) {
      if (t.inLine) {
        settled = std::min(settled, t.lineStart);
      }
    }
  }
  while (!pending_.empty() && (all || pending_.front().end <= settled)) {
    Pending& line = pending_.front();
    // The latest begun of the count lines begun before the line's end.
    size_t latest = 0;
    bool any = false;
    for (auto it = counts_.begin(); it != counts_.end();) {
      if (it->offset < line.end) {
        if (!any || it->offset >= latest) {
          latest = it->offset;
          biler_ = it->biler;
          any = true;
        }
        it = counts_.erase(it);
      } else {
        ++it;
      }
    }
    line.state.biler = biler_;
    out_.line(line.text, line.state);
    pending_.pop_front();
  }
}

void RunPicturer::finish(uint64_t endMs) {
  for (const logcheck::LineEvent& event : judged_) {
    apply(event, lastMs_);
  }
  judged_.clear();
  if (!line_.empty() || writers_ != 0) {
    endLine(lastMs_);
  }
  flushLines(true);
  for (size_t t = 0; t < tracks_.size(); ++t) {
    close(static_cast<int>(t), endMs);
  }
}

namespace {

class Keeper : public PictureSink {
 public:
  explicit Keeper(RunPicture* picture) : picture_(*picture) {}
  void line(std::string_view text, const LineState& state) override {
    picture_.lines.emplace_back(text);
    picture_.states.push_back(state);
  }
  void span(int thread, const PhaseSpan& span) override {
    const auto at = static_cast<size_t>(thread);
    if (at >= picture_.lanes.size()) {
      picture_.lanes.resize(at + 1);
    }
    picture_.lanes[at].push_back(span);
  }

 private:
  RunPicture& picture_;
};

}  // namespace

void drawRun(const RunResult& run, const logcheck::CheckReport& report, PictureSink* out) {
  RunPicturer picturer(out);
  // The record in the order in which it arrives: the phases before a piece,
  // then the lines the piece completes, then the piece.
  size_t phase = 0;
  size_t event = 0;
  for (size_t p = 0; p < run.pieces.size(); ++p) {
    while (phase < run.phases.size() && run.phases[phase].piecesBefore <= p) {
      const PhaseEvent& e = run.phases[phase++];
      picturer.phase(e.thread, e.atMs, e.kind, e.argument);
    }
    while (event < report.events.size() && report.events[event].piece <= p) {
      picturer.judged(report.events[event++]);
    }
    const logcheck::Piece& piece = run.pieces[p];
    picturer.piece(piece.writer, run.pieceTimesMs[p], piece.text);
  }
  while (phase < run.phases.size()) {
    const PhaseEvent& e = run.phases[phase++];
    picturer.phase(e.thread, e.atMs, e.kind, e.argument);
  }
  picturer.finish(run.endTimeMs);
}

RunPicture pictureRun(const RunResult& run, const logcheck::CheckReport& report) {
  RunPicture picture;
  Keeper keeper(&picture);
  drawRun(run, report, &keeper);
  // Every thread of the run has a lane, the quiet ones too.
  int threads = 1;
  for (const logcheck::Piece& piece : run.pieces) {
    threads = std::max(threads, piece.writer + 1);
  }
  for (const PhaseEvent& e : run.phases) {
    threads = std::max(threads, e.thread + 1);
  }
  picture.lanes.resize(std::max(picture.lanes.size(), static_cast<size_t>(threads)));
  return picture;
}

}  // namespace sim
