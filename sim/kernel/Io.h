// The few transfers the simulator makes on the C runtime's descriptors (a
// run's record, a sweep's frames, --play's output): the loops that retry short
// transfers and interruptions, written once over the host system's single
// transfers (sim/host/Host.h), which this header brings along.
#pragma once

#include <cstddef>
#include <string_view>

#include "sim/host/Host.h"

namespace sim {

// Writes all of `bytes` to `fd`, retrying short writes and interruptions;
// false when the descriptor fails or closes first.
bool writeAll(int fd, std::string_view bytes);

// Reads exactly `size` bytes from `fd` into `into`, retrying short reads and
// interruptions; false at the end of the input or on an error first.
bool readExactly(int fd, void* into, size_t size);

}  // namespace sim
