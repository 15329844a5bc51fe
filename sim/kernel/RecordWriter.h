// The record of a run, as the process that carries out the run writes it for
// its parent (sim/run/RecordReader.h reads it): every piece of standard
// output with its writer and time, the phases when they are traced, then how
// it ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/kernel/Scheduler.h"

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

// The record of a run, streamed to a file descriptor (the pipe to the parent)
// in large writes. Phases are recorded only when it is given to tracePhases().
class Recorder : public PhaseSink {
 public:
  explicit Recorder(int fd) : fd_(fd) {}
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  void piece(int writer, uint64_t timeMs, const char* data, size_t size);
  void phase(int thread, uint64_t timeMs, PhaseKind kind, uint32_t argument) override;
  // The last record; flushes. Later calls do nothing. When the run keeps its
  // choices, those made since the last record go ahead of each record.
  void end(EndReason reason, int32_t exitCode, uint64_t timeMs);
  void flush();
  // Above 0: once the pieces hold more than `lines` line ends, flushes and
  // ends the process (see RunConfig::lineLimit).
  void endAfterLines(uint64_t lines) { lineLimit_ = lines; }

 private:
  void addKeptChoices();
  uint64_t lineLimit_ = 0;
  uint64_t lines_ = 0;

  int fd_;
  bool ended_ = false;
  std::string buffer_;
};

}  // namespace sim
