// The record of a run, written (see RecordWriter.h).
#include "sim/kernel/RecordWriter.h"

#include "sim/kernel/Wire.h"

namespace sim {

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

}  // namespace sim
