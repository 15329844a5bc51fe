// Internal to sim/app/. The choices of a run that are not the plainest, told
// in words: "ud's sleep at 0:08 is 8 s late", "ind2 is preempted 10 ms inside
// its critical section after line 64". A teller watches the run's record (its
// choices kept, its phases traced) and notes, for each such choice, where the
// run was when it made it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "checker/LogChecker.h"
#include "sim/run/Run.h"

namespace sim {

// A choice that is not the plainest, where the run made it.
struct ToldChoice {
  size_t index = 0;  // in the run's whole sequence of choices
  Choice choice;
  uint64_t timeMs = 0;      // the virtual time of the record before it
  size_t afterLine = 0;     // the lines of the log complete when it was made
  bool inCritical = false;  // its thread owned the house's mutex then
  int started = -1;         // kStartDelay: the thread started, which it delays
};

// Notes each choice whose value is not 0 as the record arrives. Choices come
// ahead of the record they led to, so the time and the line are those of the
// record before them: the sleep's start, the line just written.
class ChoiceTeller : public RunSink {
 public:
  void piece(int writer, uint64_t timeMs, std::string_view text) override;
  void phase(int thread, uint64_t timeMs, PhaseKind kind, uint32_t argument) override;
  void choices(const Choice* made, size_t count) override;
  void end(EndReason /*reason*/, int /*exitCode*/, uint64_t /*timeMs*/) override {}

  // Those made before line `line` was complete (all of them for 0).
  std::vector<ToldChoice> told(size_t line = 0) const;

 private:
  std::vector<ToldChoice> told_;
  std::vector<int> owned_;  // per thread: mutexes owned
  uint64_t nowMs_ = 0;
  size_t lines_ = 0;
  size_t made_ = 0;
  int starts_ = 0;  // start delays so far: one for each thread after the main one
};

// The choice in words, its thread named as the checker names it.
std::string tellChoice(const ToldChoice& told, const logcheck::CheckStats& stats);

}  // namespace sim
