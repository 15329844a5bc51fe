// Internal to sim/. What a sweep's worker sends back of each seed, in bytes:
// both ends, for the hosts whose workers are processes of their own (Linux's
// forked workers, the browser's Web Workers). Both ends are the same
// executable on the same machine, so the values travel as they lie in memory.
#pragma once

#include <string>
#include <string_view>

#include "sim/app/Summary.h"

namespace sim {

std::string encodeOutcome(const SeedOutcome& outcome);

// An outcome that does not read whole (the reader takes only whole frames,
// so it would be a fault of the writer) comes back as far as it read.
SeedOutcome decodeOutcome(std::string_view bytes);

}  // namespace sim
