// The picture behind the page of one simulated run: the log cut into lines,
// the house as it stands after each line, and one lane per thread with the
// phases of each car operation. It is drawn as the run's record arrives, so
// that a run of any length costs the memory of a few lines (sim/run/PageWriter.h
// writes the page from it).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "checker/LogChecker.h"
#include "sim/run/Run.h"

namespace sim {

// The lanes' phases, as the page draws them.
enum class LanePhase : uint8_t {
  kMutexWait = 0,  // waiting for the mutex
  kOwns = 1,       // owning it
  kPolling = 2,    // polling because the house is full (drive-in) or empty (drive-out)
  kPausing = 3,    // pausing between two operations
  kPrompt = 4,     // the main thread waits at a prompt
  kShutdown = 5,   // the main thread stops the cars and waits for them
  // A thread changed the count without owning the mutex: from the moment it
  // let go of the mutex before its count line (or from the count line, if it
  // never had it) to its next move.
  kUnguarded = 6,
};
inline constexpr int kLanePhases = 7;

// The phase's name in the page's data (sim/page/format.md), e.g. "owns".
const char* lanePhaseName(LanePhase phase);

struct PhaseSpan {
  uint64_t fromMs = 0;
  uint64_t toMs = 0;
  // The lines of the log completed before the span began and before it
  // ended: where it lies on an axis of steps, on which the lines written at
  // one instant stand apart.
  uint64_t fromLine = 0;
  uint64_t toLine = 0;
  LanePhase phase = LanePhase::kPausing;
  uint32_t polls = 0;  // kPolling: the sleeps of 10 ms it took
};

// The house as it stands right after one line of the log has been written.
struct LineState {
  uint64_t atMs = 0;     // the virtual time of the piece that ends the line
  uint32_t writers = 0;  // bit i: thread i wrote some of its bytes
  int32_t biler = 0;     // the count, from the count lines begun by the line's end
  int owner = -1;        // the thread that owns the mutex, -1 none
  uint32_t pollers = 0;  // bit i: thread i is polling
  uint32_t waiters = 0;  // bit i: thread i waits for the mutex
  uint32_t pausers = 0;  // bit i: thread i pauses between two operations
  // bit i: thread i completed a count line with this line without owning the
  // mutex.
  uint32_t unguarded = 0;
  bool fuld = false;  // the house's flags as its lines show them
  bool tomt = true;
};

// Takes the picture as it is drawn: each line once it is final, in the log's
// order, and each span of a lane once it has ended.
class PictureSink {
 public:
  virtual ~PictureSink() = default;
  virtual void line(std::string_view text, const LineState& state) = 0;
  virtual void span(int thread, const PhaseSpan& span) = 0;
};

// Draws the picture from the record of a run made with RunConfig::tracePhases
// and the checker's judged lines of the same run, fed in the order in which
// they arise: each judged line before the piece that completes it (as
// logcheck::PieceStream reports it), each phase where the record has it.
class RunPicturer : public RunSink {
 public:
  explicit RunPicturer(PictureSink* out) : out_(*out) {}

  void judged(const logcheck::LineEvent& event);
  void piece(int writer, uint64_t timeMs, std::string_view text) override;
  void phase(int thread, uint64_t timeMs, PhaseKind kind, uint32_t argument) override;
  void end(EndReason /*reason*/, int /*exitCode*/, uint64_t /*timeMs*/) override {}
  // The run ended at `endMs`: the last lines and every open span go out.
  void finish(uint64_t endMs);

 private:
  struct Track {
    bool open = false;
    LanePhase phase = LanePhase::kPausing;
    uint64_t fromMs = 0;
    uint64_t fromLine = 0;
    uint32_t polls = 0;
    bool afterWaitLine = false;  // wrote its waiting line and has not let go of the mutex since
    // Let go of the mutex and has had no phase since: when and after which line.
    bool idle = false;
    uint64_t idleMs = 0;
    uint64_t idleLine = 0;
    // Wrote a count line and has yet to clear the other flag: the house clears
    // it last, after its count line, just before it lets go of the mutex.
    bool clearsFuld = false;
    bool clearsTomt = false;
    // The offset of the first byte of its unfinished line, if it has one.
    bool inLine = false;
    size_t lineStart = 0;
  };
  struct Pending {  // a line whose count may still be changed by a count line begun before its end
    std::string text;
    LineState state;
    size_t end = 0;  // the offset after its line feed
  };
  struct Count {
    size_t offset;
    int32_t biler;
  };

  Track& track(int thread);
  void close(int thread, uint64_t at);
  void open(int thread, LanePhase phase, uint64_t at);
  void apply(const logcheck::LineEvent& event, uint64_t at);
  void clearFlags(Track& t);
  void endLine(uint64_t at);
  void flushLines(bool all);

  PictureSink& out_;
  std::vector<Track> tracks_;
  std::vector<logcheck::LineEvent> judged_;  // of the piece to come
  std::deque<Pending> pending_;
  std::vector<Count> counts_;  // count lines not yet given to a line
  std::string line_;
  size_t offset_ = 0;     // bytes of the log so far
  uint64_t lines_ = 0;    // lines completed so far
  uint64_t lastMs_ = 0;   // the time of the latest piece
  int32_t biler_ = 0;     // the count of the latest line given out
  uint32_t writers_ = 0;  // of the line being written
  uint32_t unguarded_ = 0;
  int owner_ = -1;
  bool fuld_ = false;  // the house starts empty
  bool tomt_ = true;
};

// The run cut into lines of the log and lanes of phases, kept whole: for
// tests and short runs.
struct RunPicture {
  std::vector<std::string> lines;             // the log's bytes split at each line feed
  std::vector<LineState> states;              // one per line
  std::vector<std::vector<PhaseSpan>> lanes;  // by thread id
};

// Feeds a run kept whole to `out` as its record would have arrived.
// REQUIRES: `run` was made with RunConfig::tracePhases, and `report` with
// CheckOptions::recordEvents from it.
void drawRun(const RunResult& run, const logcheck::CheckReport& report, PictureSink* out);

// REQUIRES as for drawRun().
RunPicture pictureRun(const RunResult& run, const logcheck::CheckReport& report);

}  // namespace sim
