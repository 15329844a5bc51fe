// What a simulated run of the whole program came to: its check, the
// occupancy of the house over virtual time and the waits of each car thread,
// gathered line by line as the run's record arrives, so that a run of any
// length costs the same memory (the steps and waits that a picture draws are
// kept only when asked for).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "checker/LogChecker.h"
#include "sim/run/Run.h"

namespace sim {

// The checker's options for a whole run of the program that ended as `end`
// says (a run cut short is checked as the prefix it is).
logcheck::CheckOptions programCheckOptions(const RunEnd& end);

// A run that did not end normally with status 0 gets a violation of its own,
// at the end of its log (`bytes` long, with `newlines` line feeds).
void addEndViolation(const RunEnd& end, size_t bytes, size_t newlines,
                     logcheck::CheckReport* report);

// The checker's verdict on a whole run of the program kept whole: the two
// above over its pieces.
logcheck::CheckReport checkProgramRun(const RunResult& run);

// One wait of a car, from its first waiting line to the count line of the same
// operation, or to the end of the run when the stop cut it short.
struct WaitSpan {
  uint64_t fromMs = 0;
  uint64_t toMs = 0;
  bool cutShort = false;
};

struct CarActivity {
  int writer = 0;
  // What the checker saw the thread do: drive in, drive out, or not known.
  logcheck::CarKind kind = logcheck::CarKind::kUnknown;
  std::string name;  // "ud", "ind1", "ind2": the driver's threads in start order
  size_t operations = 0;
  size_t completed = 0;
  size_t waited = 0;
  size_t cutShort = 0;
  uint64_t waitMs = 0;          // all waits together
  std::vector<WaitSpan> waits;  // only when the analysis keeps its drawing
};

// The house's count after each change, with its time.
struct CountStep {
  uint64_t atMs = 0;
  int32_t biler = 0;
};

struct RunAnalysis {
  uint64_t seed = 0;
  uint64_t durationMs = 0;  // virtual time from the start to the end of the run
  // Only when the analysis keeps its drawing: from {0, 0} on.
  std::vector<CountStep> occupancy;
  size_t timesFull = 0, timesEmpty = 0;
  uint64_t fullMs = 0, emptyMs = 0;  // time spent with the house full, empty
  std::vector<CarActivity> cars;     // by writer
};

// Gathers a RunAnalysis from the checker's lines as they are judged.
class RunAnalyser {
 public:
  // `keepDrawing`: keep every count step and every wait, for a picture.
  RunAnalyser(uint64_t seed, int32_t pladser, bool keepDrawing);

  // A line the checker judged, written at virtual time `atMs`.
  void line(const logcheck::LineEvent& event, uint64_t atMs);

  // The run ended at `endMs`; `stats` are the checker's final stats.
  RunAnalysis finish(uint64_t endMs, const logcheck::CheckStats& stats);

 private:
  void countChange(uint64_t atMs, int32_t biler);

  int32_t pladser_;
  bool keepDrawing_;
  RunAnalysis analysis_;
  CountStep last_;                        // the latest count, from {0, 0}
  std::map<int, CarActivity> cars_;       // by writer
  std::map<int, uint64_t> waitingSince_;  // writers inside a wait
};

// The driver's name for a writer (logcheck::threadName()), or "T<writer>" for
// a car thread whose kind is not known.
std::string carName(const logcheck::CheckStats& stats, int writer);

}  // namespace sim
