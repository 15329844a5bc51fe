// Facts about the running process and its console.
#pragma once

#include <cstdint>

namespace platform {

// The operating system's id of this process, as an unsigned number.
uint32_t currentProcessId();

// True when standard output is a terminal (a person reads it), false when it
// is a file, a pipe or closed. Cheap; may be called from any thread.
bool stdoutIsTerminal();

}  // namespace platform
