// Facts about the running process and its console.
#pragma once

#include <cstdint>

namespace platform {

// The operating system's id of this process, as an unsigned number.
uint32_t currentProcessId();

// True when standard output is a terminal or console (a person reads it),
// false when it is a file, a pipe or closed. Cheap; may be called from any
// thread.
bool stdoutIsTerminal();

// True when the program's text must reach standard output as UTF-8 for a
// person to read it: a Linux terminal. False for files and pipes, which get
// the program's own single-byte text, and for a Windows console, which is set
// up at start-up to show that single-byte text as it is. Cheap; may be called
// from any thread.
bool stdoutTakesUtf8();

}  // namespace platform
