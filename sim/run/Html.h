// A page to step through one simulated run: the occupancy over virtual time,
// one lane per thread with the phases of each car operation, the log beside
// it and the house's state at a cursor. One self-contained HTML file: the
// page's script and style are inline, and nothing is fetched from anywhere.
#pragma once

#include <cstdint>
#include <string>

#include "checker/LogChecker.h"
#include "sim/run/Analysis.h"
#include "sim/run/Run.h"

namespace sim {

// What the page says about the run besides its record.
struct HtmlAbout {
  std::string title;    // heads the page, e.g. "P-hus, seed 7, 1 h"
  std::string command;  // the command that writes this page
  std::string summary;  // phus-sim's summary of the run, as it prints it
  std::string fault;    // for a house broken on purpose: what is wrong with it
};

// The lanes' phases, as the page draws them.
enum class LanePhase : uint8_t {
  kMutexWait = 0,  // waiting for the mutex
  kOwns = 1,       // owning it
  kPolling = 2,    // polling because the house is full (drive-in) or empty (drive-out)
  kPausing = 3,    // pausing between two operations
  kPrompt = 4,     // the main thread waits at a prompt
  kShutdown = 5,   // the main thread stops the cars and waits for them
};

struct PhaseSpan {
  uint64_t fromMs = 0;
  uint64_t toMs = 0;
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
  bool fuld = false;     // the house's flags as its lines show them
  bool tomt = true;
};

// The run cut into lines of the log and lanes of phases.
struct RunPicture {
  std::vector<std::string> lines;             // the log's bytes split at each line feed
  std::vector<LineState> states;              // one per line
  std::vector<std::vector<PhaseSpan>> lanes;  // by thread id
};

// REQUIRES: `run` was made with RunConfig::tracePhases, and `report` with
// CheckOptions::recordEvents from it.
RunPicture pictureRun(const RunResult& run, const logcheck::CheckReport& report);

// The complete page. REQUIRES as for pictureRun().
std::string renderHtml(const RunResult& run, const logcheck::CheckReport& report,
                       const RunAnalysis& analysis, const HtmlAbout& about, int32_t pladser);

}  // namespace sim
