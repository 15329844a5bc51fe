// Internal to sim/. Runs of this executable's program, each in a process of
// its own so that it starts from fresh process-wide state (the monitor's
// sequence), as the real program does; and the hand-over of a command line to
// another of the simulator's executables.
//
// On POSIX a run's process is forked (sim/posix/ForkedRun.h). Windows has no
// fork: a run's process is this executable started anew in a mode of its own,
// its settings sent down a pipe to its standard input and its record read
// back from its standard output. One file of each system implements this.
#pragma once

#include <memory>
#include <string>

#include "sim/Run.h"

namespace sim {

// One run of the program, its record handed to `sink` as it comes; a sink
// that has stopped ends the run at once. A run whose process could not be
// started comes back without a record, after a line on standard error.
RunEnd runProgramAlone(const RunConfig& config, RunSink& sink);

// Many runs of the program, one after the other, each as runProgramAlone()
// but cheaper where the system allows (on POSIX, forked from a small process
// made at construction; see RunPool). Construct it before the calling process
// has grown. Not thread-safe; one run at a time.
class ProgramRuns {
 public:
  ProgramRuns();
  ~ProgramRuns();
  ProgramRuns(const ProgramRuns&) = delete;
  ProgramRuns& operator=(const ProgramRuns&) = delete;

  RunEnd run(const RunConfig& config, RunSink& sink);

 private:
  struct Pool;
  std::unique_ptr<Pool> pool_;
};

// When `argv` is the command line of a process started for one run
// (Windows), carries out that run and ends the process; otherwise returns.
void serveRunIfAsked(int argc, char** argv);

// Hands the command line `argv` over to the executable of the broken house
// `house`: beside phus-sim in the build tree; installed, in
// PHUS_SIM_RUNNER_DIR, which is relative to phus-sim's directory so that the
// whole tree can move. On POSIX by exec; on Windows as a child with the same
// command line and standard handles. Returns the exit status that phus-sim
// ends with (the child's, or kExitRunFailed after a line on standard error
// when it cannot be run).
int handOver(const std::string& house, char** argv);

}  // namespace sim
