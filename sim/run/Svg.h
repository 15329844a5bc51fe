// A picture of one simulated run: the house's occupancy over virtual time,
// and below it one lane per car thread with its waits marked.
#pragma once

#include <cstdint>
#include <string>

#include "sim/run/Analysis.h"

namespace sim {

// A complete SVG document. `title` heads the picture.
std::string renderSvg(const RunAnalysis& analysis, int32_t pladser, const std::string& title);

}  // namespace sim
