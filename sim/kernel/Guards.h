// What the run's own process does about a house that never gives way to the
// simulator, and about what the house prints past the program's console.
//
// A simulated thread gives the processor away only at a call of the platform
// layer. A house that spins in a loop without one, or that blocks in one of
// the system's own services (a real sleep, a real mutex, a condition variable,
// a new thread), would hold the whole run, and the sweep or shrink behind it,
// for ever; so would the run whose process ends from inside the house
// without a word. These guards turn each into a fault of the house
// (sim/kernel/Fault.h) with its thread, time and line.
//
// Where the system offers no way (Windows, the browser), armRunGuards() does
// nothing, and such a house still holds its run there.
#pragma once

#include <cstdint>
#include <string>

#include "sim/kernel/RecordWriter.h"

namespace sim {

struct GuardOptions {
  // The machine's own time (CPU ms) a simulated thread may run without
  // reaching the simulator; 0: not watched.
  uint32_t busyLoopMs = 0;
  // Keep what the house writes to descriptors 1 and 2 itself (printf, puts,
  // write) for the run's record, instead of letting it through to phus-sim's
  // own output.
  bool captureOwnOutput = false;
};

// Arms the guards for the run that `recorder` records. Once per process,
// before the run starts.
void armRunGuards(const GuardOptions& options, Recorder& recorder);

// What the house has written to descriptors 1 and 2 so far, when captured
// (the first kOwnOutputKeptBytes of it), and who wrote first.
std::string ownOutputSoFar();
OwnOutputNote ownOutputNote();
inline constexpr size_t kOwnOutputKeptBytes = size_t{64} * 1024;

}  // namespace sim
