// Time as the program sees it: sleeping and the calendar clock.
//
// Everything above the platform layer asks for time through these calls only,
// so that a different implementation of this layer can run the program on a
// clock of its own.
#pragma once

#include <cstdint>

#include "platform/Types.h"

namespace platform {

// Blocks the calling thread for at least `milliseconds`. INFINITE blocks for
// ever. 0 returns at once. Any thread may call it.
void sleepMs(uint32_t milliseconds);

// Calendar time in whole seconds since 1970-01-01 00:00:00 UTC.
int64_t calendarTimeSeconds();

}  // namespace platform
