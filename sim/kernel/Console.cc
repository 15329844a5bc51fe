// The console of a simulated run: the stream buffers of std::cout and
// std::cin (see Console.h).
#include "sim/kernel/Console.h"

#include "sim/kernel/Fault.h"

namespace sim {

// Puts the program's console on virtual time. Output comes in through overflow() or xsputn() and
// meets in record(), which yields first and then hands the piece to the recorder. Input goes out
// through underflow(), one scripted answer at a time.
void RecordingStreamBuf::record(const char* data, size_t size) {
  Scheduler* sched = Scheduler::active();
  int writer = 0;
  uint64_t now = 0;
  if (sched != nullptr) {
    sched->yieldPoint();
    // Read after the yield, during which other threads may have moved virtual time on.
    now = sched->nowMs();
    if (sched->current() != nullptr) {
      writer = sched->current()->id;
    }
  }
  recorder_.piece(writer, now, data, size);
  if (recorder_.pastLineBound() && sched != nullptr && sched->current() != nullptr) {
    HouseFault fault;
    fault.kind = FaultKind::kTooManyLines;
    fault.amount = recorder_.lineBound();
    houseFault(fault);
  }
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
    // Read at 200 ms, an answer due at 500 puts the thread to sleep; read at 700, it comes at
    // once.
    if (sched != nullptr && sched->current() != nullptr && answer.atMs > sched->nowMs()) {
      sched->sleepUntil(answer.atMs);
    }
    // An empty answer costs its wait but gives no character, so the loop goes on.
    if (!answer.text.empty()) {
      // The get area points into current_, which must stay unchanged until it is read out.
      current_ = std::move(answer.text);
      setg(current_.data(), current_.data(), current_.data() + current_.size());
      return traits_type::to_int_type(*gptr());
    }
  }
  return traits_type::eof();
}

}  // namespace sim
