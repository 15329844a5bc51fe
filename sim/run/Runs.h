// The parent's side of runs in processes of their own: one alone, or many
// from a pool; each run's record taken as it arrives and its end made from
// the record and from how its process ended.
#pragma once

#include <functional>

#include "sim/host/Host.h"
#include "sim/run/Run.h"

namespace sim {

// Runs `body` in a process of its own (see sim/run/Run.h). Blocks
// until the process has ended. Call from a single-threaded process (or one
// whose other threads the run does not need). When the system refuses the
// process or its pipe, says why on standard error and returns without a
// record. On Windows the body is the program's, whatever `body` says: the
// process started anew runs what its entry gives serveRunIfAsked().
RunResult runIsolated(const RunConfig& config, const std::function<int()>& body);
// The same, the record handed to `sink` as it comes; a sink that has stopped
// ends the run at once.
RunEnd runIsolated(const RunConfig& config, const std::function<int()>& body, RunSink& sink);

// Many runs of one body, each in a process of its own as with runIsolated(),
// but cheaper where the system allows: on Linux each is forked from a small
// process that does nothing else (a zygote), since forking from a process
// that has done much work is slow (the child then writes to pages it shares
// with that process, and each write costs a page copy).
//
// Construct it before the calling process has grown: the zygote is made in
// the constructor and keeps the memory the caller had then. Not thread-safe;
// one run at a time. A run's record is taken to its end, whatever the sink
// says. When the system refuses the zygote, the constructor says why on
// standard error and every run comes back without a record.
class RunPool {
 public:
  explicit RunPool(const std::function<int()>& body);

  RunResult run(const RunConfig& config);
  RunEnd run(const RunConfig& config, RunSink& sink);

 private:
  RunProcesses processes_;
};

// What the process made for one run does with its settings: reads them and
// runs `body` with them (runInThisProcess()); for the host's runs.
RunServer runServer(const std::function<int()>& body);

}  // namespace sim
