// The record of a run, written and streamed (see RecordWriter.h).
#include "sim/kernel/RecordWriter.h"

#include <algorithm>
#include <cstdlib>
#include <type_traits>
#include <vector>

#include "sim/host/Host.h"
#include "sim/kernel/Wire.h"

namespace sim {
namespace {

constexpr size_t kFlushBytes = size_t{64} * 1024;

}  // namespace

void appendPieceRecord(std::string& out, int writer, uint64_t timeMs, const char* data,
                       size_t size) {
  out.push_back('P');
  appendRaw<int32_t>(out, writer);
  appendRaw<uint64_t>(out, timeMs);
  appendRaw<uint32_t>(out, static_cast<uint32_t>(size));
  out.append(data, size);
}

void appendPhaseRecord(std::string& out, int thread, uint64_t timeMs, PhaseKind kind,
                       uint32_t argument) {
  out.push_back('T');
  appendRaw<int32_t>(out, thread);
  appendRaw<uint64_t>(out, timeMs);
  appendRaw<uint8_t>(out, static_cast<uint8_t>(kind));
  appendRaw<uint32_t>(out, argument);
}

void appendEndRecord(std::string& out, EndReason reason, int32_t exitCode, uint64_t timeMs) {
  out.push_back('E');
  appendRaw<uint8_t>(out, static_cast<uint8_t>(reason));
  appendRaw<int32_t>(out, exitCode);
  appendRaw<uint64_t>(out, timeMs);
}

static_assert(sizeof(Choice) == 3 * sizeof(uint32_t) && std::is_trivially_copyable_v<Choice>,
              "a Choice is sent as it lies in memory, without padding");

void appendChoicesRecord(std::string& out, const Choice* choices, size_t count) {
  out.push_back('C');
  appendRaw<uint32_t>(out, static_cast<uint32_t>(count));
  out.append(reinterpret_cast<const char*>(choices), count * sizeof(Choice));
}

void Recorder::addKeptChoices() {
  Scheduler* sched = Scheduler::active();
  if (sched == nullptr) {
    return;
  }
  const std::vector<Choice> kept = sched->choices().takeKept();
  if (!kept.empty()) {
    appendChoicesRecord(buffer_, kept.data(), kept.size());
  }
}

void Recorder::phase(int thread, uint64_t timeMs, PhaseKind kind, uint32_t argument) {
  if (ended_) {
    return;
  }
  addKeptChoices();
  appendPhaseRecord(buffer_, thread, timeMs, kind, argument);
  if (buffer_.size() >= kFlushBytes) {
    flush();
  }
}

void Recorder::piece(int writer, uint64_t timeMs, const char* data, size_t size) {
  if (ended_) {
    return;
  }
  addKeptChoices();
  appendPieceRecord(buffer_, writer, timeMs, data, size);
  if (lineLimit_ != 0) {
    lines_ += static_cast<uint64_t>(std::count(data, data + size, '\n'));
    if (lines_ > lineLimit_) {
      flush();
      std::_Exit(0);
    }
  }
  if (buffer_.size() >= kFlushBytes) {
    flush();
  }
}

void Recorder::end(EndReason reason, int32_t exitCode, uint64_t timeMs) {
  if (ended_) {
    return;
  }
  addKeptChoices();
  appendEndRecord(buffer_, reason, exitCode, timeMs);
  ended_ = true;
  flush();
}

void Recorder::flush() {
  // A failed write means the reader has gone; nobody is left to tell.
  (void)writeAll(fd_, buffer_);
  buffer_.clear();
}

}  // namespace sim
