// The console of a simulated run: the recorder that streams every piece of
// standard output to the parent, and the stream buffers of std::cout and
// std::cin (see Console.h).
#include "sim/kernel/Console.h"

#include "sim/kernel/Io.h"
#include "sim/kernel/RecordWriter.h"

namespace sim {
namespace {

constexpr size_t kFlushBytes = size_t{64} * 1024;

Recorder* phaseRecorder = nullptr;

}  // namespace

void tracePhases(Recorder* recorder) { phaseRecorder = recorder; }

void notePhase(const SimThread& thread, PhaseKind kind, uint32_t argument) {
  Scheduler* sched = Scheduler::active();
  if (phaseRecorder == nullptr || sched == nullptr) {
    return;
  }
  phaseRecorder->phase(thread.id, sched->nowMs(), kind, argument);
}

void Recorder::phase(int thread, uint64_t timeMs, PhaseKind kind, uint32_t argument) {
  if (ended_) {
    return;
  }
  appendPhaseRecord(buffer_, thread, timeMs, kind, argument);
  if (buffer_.size() >= kFlushBytes) {
    flush();
  }
}

void Recorder::piece(int writer, uint64_t timeMs, const char* data, size_t size) {
  if (ended_) {
    return;
  }
  appendPieceRecord(buffer_, writer, timeMs, data, size);
  if (buffer_.size() >= kFlushBytes) {
    flush();
  }
}

void Recorder::end(EndReason reason, int32_t exitCode, uint64_t timeMs) {
  if (ended_) {
    return;
  }
  appendEndRecord(buffer_, reason, exitCode, timeMs);
  ended_ = true;
  flush();
}

void Recorder::flush() {
  // A failed write means the reader has gone; nobody is left to tell.
  (void)writeAll(fd_, buffer_);
  buffer_.clear();
}

void RecordingStreamBuf::record(const char* data, size_t size) {
  Scheduler* sched = Scheduler::active();
  int writer = 0;
  uint64_t now = 0;
  if (sched != nullptr) {
    sched->yieldPoint();
    now = sched->nowMs();
    if (sched->current() != nullptr) {
      writer = sched->current()->id;
    }
  }
  recorder_.piece(writer, now, data, size);
}

RecordingStreamBuf::int_type RecordingStreamBuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) {
    return traits_type::not_eof(c);
  }
  const char ch = traits_type::to_char_type(c);
  record(&ch, 1);
  return c;
}

std::streamsize RecordingStreamBuf::xsputn(const char* data, std::streamsize size) {
  record(data, static_cast<size_t>(size));
  return size;
}

ScriptedStreamBuf::int_type ScriptedStreamBuf::underflow() {
  if (gptr() < egptr()) {
    return traits_type::to_int_type(*gptr());
  }
  while (next_ < script_.size()) {
    ScriptedInput& answer = script_[next_++];
    Scheduler* sched = Scheduler::active();
    if (sched != nullptr && sched->current() != nullptr && answer.atMs > sched->nowMs()) {
      sched->sleepUntil(answer.atMs);
    }
    if (!answer.text.empty()) {
      current_ = std::move(answer.text);
      setg(current_.data(), current_.data(), current_.data() + current_.size());
      return traits_type::to_int_type(*gptr());
    }
  }
  return traits_type::eof();
}

}  // namespace sim
