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

#include "sim/kernel/RecordWriter.h"
#include "sim/kernel/Scheduler.h"

namespace sim {

// Text typed at the console at a virtual time.
struct ScriptedInput {
  uint64_t atMs = 0;
  std::string text;
};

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
