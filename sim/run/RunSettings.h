// The settings of a run as bytes, both ends: what a run's parent sends to the
// process that carries the run out.
#pragma once

#include <string>
#include <string_view>

#include "sim/run/Run.h"

namespace sim {

// The bytes of `config`, native byte order (both ends are one executable).
std::string encodeConfig(const RunConfig& config);
// Reads bytes of encodeConfig(); false when they are malformed.
bool decodeConfig(std::string_view bytes, RunConfig* config);

}  // namespace sim
