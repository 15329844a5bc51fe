// The reading end of a run's record (sim/kernel/RecordWriter.h writes it and
// has its format), and both ends of the settings of a run that a run's parent
// sends to the process that carries it out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/kernel/RecordWriter.h"
#include "sim/kernel/Scheduler.h"
#include "sim/run/Run.h"

namespace sim {

// Takes the record in whatever chunks the pipe gives and hands each complete
// entry to `sink` as soon as it is whole, keeping only an unfinished entry.
// An entry it cannot read (an unknown tag) ends the decoding: the rest is
// ignored, as a record cut short by a dying child is.
class RecordDecoder {
 public:
  explicit RecordDecoder(RunSink& sink) : sink_(sink) {}
  void feed(std::string_view bytes);

 private:
  // Decodes entries from `bytes`; returns how many bytes they took.
  size_t decode(std::string_view bytes);
  RunSink& sink_;
  std::string pending_;
  bool broken_ = false;
};

// Passes the record on and notes its end, for the RunEnd the caller gets.
class NoteEnd : public RunSink {
 public:
  NoteEnd(RunSink& next, RunEnd* end) : next_(next), end_(*end) {}
  void piece(int writer, uint64_t timeMs, std::string_view text) override {
    next_.piece(writer, timeMs, text);
  }
  void phase(int thread, uint64_t timeMs, PhaseKind kind, uint32_t argument) override {
    next_.phase(thread, timeMs, kind, argument);
  }
  void end(EndReason reason, int exitCode, uint64_t timeMs) override {
    end_.recorded = true;
    end_.endReason = reason;
    end_.exitCode = exitCode;
    end_.endTimeMs = timeMs;
    next_.end(reason, exitCode, timeMs);
  }

 private:
  RunSink& next_;
  RunEnd& end_;
};

// The settings of one run, framed by their length.
std::string encodeConfig(const RunConfig& config);
// Reads the body of a message of encodeConfig() (after its length); false
// when it is malformed.
bool decodeConfig(std::string_view body, RunConfig* config);

}  // namespace sim
