// The simulated program's console: standard output recorded piece by piece
// with the thread that wrote each piece, and standard input played from a
// script of answers that arrive at given virtual times.
//
// Both are stream buffers for std::cout and std::cin, so the program writes
// and reads through its usual stream insertions and formatted extraction.
// They are used from inside a simulated run only (see Scheduler).
#pragma once

#include <cstddef>
#include <cstdint>
#include <streambuf>
#include <string>
#include <vector>

#include "sim/kernel/Scheduler.h"

namespace sim {

// Text typed at the console at a virtual time.
struct ScriptedInput {
  uint64_t atMs = 0;
  std::string text;
};

// What a simulated thread does to the mutex and the clock, for a picture of
// the run: the log shows only what the program writes, not when a car waits
// for the mutex, owns it or sleeps.
enum class PhaseKind : uint8_t {
  kMutexWait = 0,      // asked for a mutex that another thread owns
  kMutexOwned = 1,     // got a mutex (at once, or handed over by its owner)
  kMutexReleased = 2,  // gave it back (or ended while owning it)
  kSleep = 3,          // began a sleep of `argument` ms
  kEnded = 4,          // the thread's body returned
};

// The record of a run, streamed to a file descriptor (the pipe to the parent) in
// large writes; sim/kernel/RecordWriter.h has its format, sim/run/Records.h its reader. Phases
// are recorded only after tracePhases().
class Recorder {
 public:
  explicit Recorder(int fd) : fd_(fd) {}
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  void piece(int writer, uint64_t timeMs, const char* data, size_t size);
  void phase(int thread, uint64_t timeMs, PhaseKind kind, uint32_t argument);
  // The last record; flushes. Later calls do nothing.
  void end(EndReason reason, int32_t exitCode, uint64_t timeMs);
  void flush();

 private:
  int fd_;
  bool ended_ = false;
  std::string buffer_;
};

// From now on notePhase() records into `recorder` (nullptr: records nothing,
// the default, so that a sweep's runs stay as small and fast as before).
void tracePhases(Recorder* recorder);
// Records that `thread` does `kind` now, when phases are traced.
void notePhase(const SimThread& thread, PhaseKind kind, uint32_t argument = 0);

// Standard output: each insertion is one piece, written by the running
// simulated thread (0 outside the threads). Each insertion is a yield point,
// so another thread's insertion may come between two pieces of a line, as
// between real threads.
class RecordingStreamBuf : public std::streambuf {
 public:
  explicit RecordingStreamBuf(Recorder& recorder) : recorder_(recorder) {}

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* data, std::streamsize size) override;

 private:
  void record(const char* data, size_t size);
  Recorder& recorder_;
};

// Standard input: the answers of the script in order. A read that finds the
// buffer empty blocks the reading thread until the next answer's time; after
// the last answer the input is at its end.
class ScriptedStreamBuf : public std::streambuf {
 public:
  explicit ScriptedStreamBuf(std::vector<ScriptedInput> script) : script_(std::move(script)) {}

 protected:
  int_type underflow() override;

 private:
  std::vector<ScriptedInput> script_;
  size_t next_ = 0;
  std::string current_;
};

}  // namespace sim
