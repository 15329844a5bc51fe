// What phus-sim --seed makes of its run: the log, the summary, a picture, a
// page. Each output says what it needs of the run before the run starts,
// may watch the record as it arrives, and receives the checked run at the
// end. A new output is a file of its own that implements this, and one line
// in Outputs.cc, which makes the outputs a command line asks for.
#pragma once

#include <cstdint>
#include <string>

#include "sim/app/ExitStatus.h"
#include "sim/app/Request.h"
#include "sim/app/Watch.h"
#include "sim/run/Run.h"

namespace sim {

// What an output needs of the run beyond its check and its summary figures.
struct OutputNeeds {
  bool drawing = false;   // the steps and waits a picture draws
  bool events = false;    // every judged line, for a page that steps through them
  bool phases = false;    // each thread's moves on the mutex and the clock
  bool wholeRun = false;  // every piece of the log, kept
  bool choices = false;   // every choice of the run, sent back (RunSink::choices)
};

// The run as the outputs receive it at the end.
struct FinishedRun {
  const RunRequest& request;
  uint64_t seed;
  const CheckedRun& checked;
  const RunResult& whole;  // empty unless an output's needs asked for it
};

class RunOutput {
 public:
  virtual ~RunOutput() = default;

  virtual OutputNeeds needs() const { return {}; }

  // Before the run, so that a file that cannot be written is said at once
  // rather than after a long run: false after a line on standard error.
  virtual bool open() { return true; }

  // Asks `watcher`, before the run, for what it sees as the record arrives:
  // the record after the checker (RunWatcher::passTo()), the lines it judges
  // (passLinesTo()); nothing by default.
  virtual void watch(RunWatcher& /*watcher*/) {}

  // After the run: makes the output; returns kExitClean, or the exit status
  // its failure calls for after a line on standard error.
  virtual int finish(const FinishedRun& run) = 0;

  // The run could not go on (memory ran out): leaves no half-made file
  // behind and returns the name of the one it will not write, or "".
  virtual std::string abandon() { return {}; }
};

}  // namespace sim
