// Internal to sim/app/. The judging of phus-sim --shrink's candidates: a run
// checked as its log arrives and cut to the choices that shaped its first
// violation, the order in which one run is better than another (Shrink.h
// describes both), and the pools that judge many candidates at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "sim/run/Runs.h"

namespace sim {

// A candidate's line limit that lets it run to its end.
inline constexpr size_t kNoLineLimit = std::numeric_limits<size_t>::max();

// What a candidate run came to.
struct ShrinkVerdict {
  bool failedRun = false;
  bool violated = false;
  size_t line = 0;             // the first violation's line
  std::string what;            // and how the summary describes it
  std::vector<Choice> needed;  // the choices made before that line was complete
  uint64_t timeMs = 0;         // the virtual time of that line
  // The first violation is a loop that never reaches the simulator: every
  // candidate made from it would spin for the watchdog's bound, so it is not
  // shrunk.
  bool busyLoop = false;
};

// Runs `config` (its choices kept) and judges it; the run is stopped once its
// log has more than `lineLimit` lines.
ShrinkVerdict judgeRun(RunPool& pool, RunConfig config, size_t lineLimit);

// True when run `a` is better than run `b` in the order above.
bool shrinksBelow(const ShrinkVerdict& a, const ShrinkVerdict& b);

// One pool of runs per job; judges as many candidates at once. Made before
// any thread, from the thread that uses it.
class ShrinkPools {
 public:
  explicit ShrinkPools(unsigned jobs);
  // Each zygote holds the ends of the pipes of the pools made before it, so
  // the last one goes first: then each sees its pool's end when it comes.
  ~ShrinkPools();
  ShrinkPools(const ShrinkPools&) = delete;
  ShrinkPools& operator=(const ShrinkPools&) = delete;

  // Judges every config, in parallel over the pools; the verdicts in the
  // configs' order.
  std::vector<ShrinkVerdict> judgeAll(const std::vector<RunConfig>& configs, size_t lineLimit);

  // Runs `config` into `sink`, on the first pool.
  RunEnd runInto(const RunConfig& config, RunSink& sink) {
    return runs_.front()->run(config, sink);
  }

  size_t jobs() const { return runs_.size(); }
  // The jobs that judged at once: 1 where no thread could be made.
  size_t jobsRun() const;
  uint64_t ran() const { return ran_; }  // candidates judged so far

 private:
  std::vector<std::unique_ptr<RunPool>> runs_;
  uint64_t ran_ = 0;
};

}  // namespace sim
