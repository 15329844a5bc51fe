// The record of a run, written and streamed (see RecordWriter.h).
#include "sim/kernel/RecordWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <vector>

#include "sim/host/Host.h"
#include "sim/kernel/Wire.h"

namespace sim {
namespace {

// Turns the events of a run into tagged binary records that gather in one string buffer and go to
// a descriptor in large writes. The append functions fix the layouts, and the Recorder methods
// call them until ended_ closes the record. phase() and piece() flush at this threshold, tested
// after the record is added, so a write can exceed it. emergencyEnd() builds the same layouts in a
// stack array, because a signal handler must not allocate; a change of layout has to be made in
// both places.
constexpr size_t kFlushBytes = size_t{64} * 1024;

}  // namespace

// The header takes 1 + 4 + 8 + 4 = 17 bytes, so a piece of 5 bytes adds 22. The size goes ahead of
// the bytes because they may hold any value, tags included.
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

// Padding or a new field would break the layout of uint32 pairs that the reader expects.
static_assert(sizeof(Choice) == 2 * sizeof(uint32_t), "a Choice is sent as it lies in memory");

void appendChoicesRecord(std::string& out, const Choice* choices, size_t count) {
  out.push_back('C');
  appendRaw<uint32_t>(out, static_cast<uint32_t>(count));
  out.append(reinterpret_cast<const char*>(choices), count * sizeof(Choice));
}

void appendOwnOutputRecord(std::string& out, const OwnOutputNote& note, const char* data,
                           size_t size) {
  out.push_back('O');
  appendRaw<OwnOutputNote>(out, note);
  appendRaw<uint32_t>(out, static_cast<uint32_t>(size));
  out.append(data, size);
}

namespace {

static_assert(std::is_trivially_copyable_v<HouseFault>,
              "a HouseFault is sent as it lies in memory");

// A record of at most `room` bytes into `out` without allocating: for the
// signal handler's path.
size_t putFault(char* out, const HouseFault& fault) {
  out[0] = 'F';
  std::memcpy(out + 1, &fault, sizeof fault);
  return 1 + sizeof fault;
}

void writeRaw(int fd, const char* data, size_t size) {
  while (size > 0) {
    const std::ptrdiff_t n = writeSome(fd, data, size);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // Zero ends the loop too, since retrying without progress could spin for ever inside the
    // signal handler.
    if (n <= 0) {
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

// Runs before the caller appends its own record, so the choices that led to an event lie ahead of
// it.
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
  // Appending may move the buffer's storage; a signal that lands here makes emergencyEnd() leave
  // the buffer alone.
  adding_ = true;
  addKeptChoices();
  appendPieceRecord(buffer_, writer, timeMs, data, size);
  if (writer >= 0 && static_cast<size_t>(writer) < std::size(lastLines_) && size > 0) {
    lastLines_[writer] = lines_ + 1;
  }
  lines_ += static_cast<uint64_t>(std::count(data, data + size, '\n'));
  bytes_ += size;
  adding_ = false;
  if (lineLimit_ != 0 && lines_ > lineLimit_) {
    flush();
    // Leaves at once with status 0, running no destructors or exit handlers; no end record is
    // written.
    std::_Exit(0);
  }
  if (buffer_.size() >= kFlushBytes) {
    flush();
  }
}

uint64_t Recorder::lastLineOf(int thread) const {
  return thread >= 0 && static_cast<size_t>(thread) < std::size(lastLines_) ? lastLines_[thread]
                                                                            : 0;
}

// Only buffers the fault; it goes out with the next flush, at the latest the one in end().
void Recorder::fault(const HouseFault& fault) {
  if (ended_) {
    return;
  }
  addKeptChoices();
  char record[1 + sizeof(HouseFault)];
  buffer_.append(record, putFault(record, fault));
}

void Recorder::ownOutput(const OwnOutputNote& note, const char* data, size_t size) {
  if (ended_ || size == 0) {
    return;
  }
  appendOwnOutputRecord(buffer_, note, data, size);
}

void Recorder::emergencyEnd(const HouseFault& fault, const OwnOutputNote& note, const char* own,
                            size_t ownSize) {
  if (ended_) {
    return;
  }
  // Set before the first write, so that a second call during this one returns at once.
  ended_ = true;
  if (!adding_) {
    writeRaw(fd_, buffer_.data(), buffer_.size());
  }
  // Reused for three records in turn, so it must hold the largest of them, including the tag, note
  // and size of 'O'.
  char record[64 + sizeof(HouseFault)];
  writeRaw(fd_, record, putFault(record, fault));
  if (ownSize > 0) {
    const auto size = static_cast<uint32_t>(ownSize);
    record[0] = 'O';
    std::memcpy(record + 1, &note, sizeof note);
    std::memcpy(record + 1 + sizeof note, &size, sizeof size);
    writeRaw(fd_, record, 1 + sizeof note + sizeof size);
    writeRaw(fd_, own, ownSize);
  }
  size_t at = 0;
  record[at++] = 'E';
  const auto reason = static_cast<uint8_t>(EndReason::kHouseFault);
  const int32_t code = -1;
  std::memcpy(record + at, &reason, sizeof reason);
  at += sizeof reason;
  std::memcpy(record + at, &code, sizeof code);
  at += sizeof code;
  // The end takes its time from the fault, so the handler need not ask the scheduler.
  std::memcpy(record + at, &fault.timeMs, sizeof fault.timeMs);
  at += sizeof fault.timeMs;
  writeRaw(fd_, record, at);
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
  flushing_ = true;
  (void)writeAll(fd_, buffer_);
  flushing_ = false;
  // Cleared even after a failed write, so that the buffer cannot grow without end once the reader
  // has gone.
  buffer_.clear();
}

}  // namespace sim
