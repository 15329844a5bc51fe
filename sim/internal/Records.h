// Internal to sim/. The two kinds of message between a run's processes, both
// ends of each: the record a run sends back (every piece of its standard
// output with its writer and time, then how it ended), and the settings of a
// run that the pool sends to its zygote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/Run.h"
#include "sim/Scheduler.h"

namespace sim {

// The record, native byte order:
//   piece: 'P' int32 writer, uint64 time ms, uint32 size, bytes
//   phase: 'T' int32 thread, uint64 time ms, uint8 PhaseKind, uint32 argument
//   end:   'E' uint8 EndReason, int32 exit code, uint64 time ms
//   choices: 'C' uint32 count, count pairs of uint32 thread, uint32 value
//          (only when the run keeps its choices: those made since the
//          record before)
// A phase record lies between the pieces written before and after it.
void appendPieceRecord(std::string& out, int writer, uint64_t timeMs, const char* data,
                       size_t size);
void appendPhaseRecord(std::string& out, int thread, uint64_t timeMs, PhaseKind kind,
                       uint32_t argument);
void appendEndRecord(std::string& out, EndReason reason, int32_t exitCode, uint64_t timeMs);
void appendChoicesRecord(std::string& out, const Choice* choices, size_t count);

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
  std::vector<Choice> choiceScratch_;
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
  void choices(const Choice* made, size_t count) override { next_.choices(made, count); }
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
