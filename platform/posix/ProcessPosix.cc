#include <unistd.h>

#include "platform/Process.h"

namespace platform {

uint32_t currentProcessId() { return static_cast<uint32_t>(getpid()); }

bool stdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

// A Linux terminal shows UTF-8.
bool stdoutTakesUtf8() { return stdoutIsTerminal(); }

}  // namespace platform
