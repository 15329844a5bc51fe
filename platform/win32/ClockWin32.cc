#include <ctime>

#include "platform/Clock.h"
#include "platform/win32/WinApi.h"

namespace platform {

// Sleep() already means what sleepMs() promises, INFINITE included.
void sleepMs(uint32_t milliseconds) { Sleep(milliseconds); }

int64_t calendarTimeSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace platform
