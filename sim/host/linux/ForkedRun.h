// Runs of a program body in forked children (POSIX): one alone, or many from
// a small process that does nothing else (a zygote). See sim/run/Run.h for what
// a run is and how its record comes back.
//
// The child starts from the parent's state as it was at fork(): the
// program's process-wide state is fresh as long as the parent never ran the
// program itself.
#pragma once

#include <functional>

#include "sim/run/Run.h"

namespace sim {

// Runs `body` in a forked child. Blocks until the child has ended. Call from
// a single-threaded process (or one whose other threads the child does not
// need). When the system refuses the child or its pipe, says why on standard
// error and returns without a record.
RunResult runIsolated(const RunConfig& config, const std::function<int()>& body);
// The same, the record handed to `sink` as it comes.
RunEnd runIsolated(const RunConfig& config, const std::function<int()>& body, RunSink& sink);

// Many runs of one body, each in a child forked from a zygote. Forking from a
// process that has done much work is slow: the child then writes to pages it
// shares with that process, and each write costs a page copy.
//
// Construct it before the calling process has grown: the zygote is forked in
// the constructor and keeps the memory the caller had then. Not thread-safe;
// one run at a time. When the system refuses the zygote or its pipes, the
// constructor says why on standard error and every run comes back without a
// record; so does a run whose own process the system refuses.
class RunPool {
 public:
  explicit RunPool(const std::function<int()>& body);
  ~RunPool();  // ends the zygote
  RunPool(const RunPool&) = delete;
  RunPool& operator=(const RunPool&) = delete;

  // As runIsolated() with the pool's body.
  RunResult run(const RunConfig& config);
  // The same run, its record handed to `sink` as it comes; returns how it
  // ended.
  RunEnd run(const RunConfig& config, RunSink& sink);

 private:
  int pid_ = -1;        // the zygote; -1 when it could not be started
  int commandFd_ = -1;  // configs to the zygote
  int statusFd_ = -1;   // each child's wait status from the zygote
  int recordFd_ = -1;   // every child's record, one child after the other
};

}  // namespace sim
