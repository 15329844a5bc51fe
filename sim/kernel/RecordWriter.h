// The record of a run, as the process that carries out the run writes it for
// its parent (sim/run/RecordReader.h reads it): every piece of standard
// output with its writer and time, the phases when they are traced, then how
// it ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/kernel/Fault.h"
#include "sim/kernel/Scheduler.h"

namespace sim {

// The record, native byte order:
//   piece: 'P' int32 writer, uint64 time ms, uint32 size, bytes
//   phase: 'T' int32 thread, uint64 time ms, uint8 PhaseKind, uint32 argument
//   end:   'E' uint8 EndReason, int32 exit code, uint64 time ms
//   choices: 'C' uint32 count, count pairs of uint32 thread, uint32 value
//          (only when the run keeps its choices: those made since the
//          record before)
//   fault: 'F' the HouseFault as it lies in memory (sim/kernel/Fault.h), just
//          before the end
//   own output: 'O' the OwnOutputNote as it lies in memory, uint32 size,
//          bytes: what the house wrote to descriptors 1 and 2 itself, just
//          before the end
// A phase record lies between the pieces written before and after it.
void appendPieceRecord(std::string& out, int writer, uint64_t timeMs, const char* data,
                       size_t size);
void appendPhaseRecord(std::string& out, int thread, uint64_t timeMs, PhaseKind kind,
                       uint32_t argument);
void appendEndRecord(std::string& out, EndReason reason, int32_t exitCode, uint64_t timeMs);
void appendChoicesRecord(std::string& out, const Choice* choices, size_t count);
void appendOwnOutputRecord(std::string& out, const OwnOutputNote& note, const char* data,
                           size_t size);

// The record of a run, streamed to a file descriptor (the pipe to the parent)
// in large writes. Phases are recorded only when it is given to tracePhases().
class Recorder : public PhaseSink, public FaultSink {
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
  // True while the record is being written to the parent: a slow reader
  // (--play at its pace) may keep the run waiting there for long.
  bool flushing() const { return flushing_; }
  // Above 0: once the pieces hold more than `lines` line ends, flushes and
  // ends the process (see RunConfig::lineLimit).
  void endAfterLines(uint64_t lines) { lineLimit_ = lines; }
  // Above 0: a log of more lines than this is a fault of the house (a run
  // that writes without end); the console asks after each piece.
  void boundLines(uint64_t lines) { lineBound_ = lines; }
  uint64_t lineBound() const { return lineBound_; }
  bool pastLineBound() const { return lineBound_ != 0 && lines_ > lineBound_; }

  // A fault of the house, recorded ahead of the end.
  void fault(const HouseFault& fault) override;
  uint64_t linesSoFar() const override { return lines_; }
  uint64_t bytesSoFar() const override { return bytes_; }
  uint64_t lastLineOf(int thread) const override;
  // What the house printed itself, recorded ahead of the end.
  void ownOutput(const OwnOutputNote& note, const char* data, size_t size);

  // From a signal handler of the run's own thread, which may have
  // interrupted anything but the recorder itself: what is buffered, then
  // `fault`, `own` (the house's own output) and the end, written with write()
  // alone. The caller ends the process.
  void emergencyEnd(const HouseFault& fault, const OwnOutputNote& note, const char* own,
                    size_t ownSize);

 private:
  void addKeptChoices();
  uint64_t lineLimit_ = 0;
  uint64_t lineBound_ = 0;
  uint64_t lines_ = 0;
  uint64_t bytes_ = 0;
  // The line of each writer's last piece, by writer (a handful of threads).
  uint64_t lastLines_[8] = {};
  // Set while a piece is added: the buffer is then not whole.
  volatile bool adding_ = false;
  volatile bool flushing_ = false;

  int fd_;
  bool ended_ = false;
  std::string buffer_;
};

}  // namespace sim
