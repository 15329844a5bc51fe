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
// A phase record lies between the pieces written before and after it.
void appendPieceRecord(std::string& out, int writer, uint64_t timeMs, const char* data,
                       size_t size);
void appendPhaseRecord(std::string& out, int thread, uint64_t timeMs, PhaseKind kind,
                       uint32_t argument);
void appendEndRecord(std::string& out, EndReason reason, int32_t exitCode, uint64_t timeMs);

// The record of a run, streamed to a file descriptor (the pipe to the parent)
// in large writes. Phases are recorded only when it is given to tracePhases().
class Recorder : public PhaseSink {
 public:
  explicit Recorder(int fd) : fd_(fd) {}
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  void piece(int writer, uint64_t timeMs, const char* data, size_t size);
  void phase(int thread, uint64_t timeMs, PhaseKind kind, uint32_t argument) override;
  // The last record; flushes. Later calls do nothing.
  void end(EndReason reason, int32_t exitCode, uint64_t timeMs);
  void flush();

 private:
  int fd_;
  bool ended_ = false;
  std::string buffer_;
};

}  // namespace sim
