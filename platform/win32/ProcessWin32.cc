#include "platform/Process.h"
#include "platform/win32/WinApi.h"

namespace platform {

uint32_t currentProcessId() { return static_cast<uint32_t>(GetProcessId(GetCurrentProcess())); }

bool stdoutIsTerminal() {
  // A console answers GetConsoleMode; files, pipes and a missing handle do not.
  DWORD mode = 0;
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  return out != nullptr && out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode) != 0;
}

// The console reads the single-byte text itself (see StartupWin32.cc).
bool stdoutTakesUtf8() { return false; }

}  // namespace platform
