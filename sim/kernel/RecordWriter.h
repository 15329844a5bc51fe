// The record of a run, as the process that carries out the run writes it for
// its parent (sim/run/Records.h reads it): every piece of standard output with
// its writer and time, the phases when they are traced, then how it ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/kernel/Console.h"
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

}  // namespace sim
