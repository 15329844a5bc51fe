#include <cerrno>
#include <ctime>

#include <unistd.h>

#include "platform/Clock.h"

namespace platform {

void sleepMs(uint32_t milliseconds) {
  if (milliseconds == INFINITE) {
    for (;;) {
      pause();
    }
  }
  timespec remaining{};
  remaining.tv_sec = static_cast<time_t>(milliseconds / 1000U);
  remaining.tv_nsec = static_cast<long>(milliseconds % 1000U) * 1000000L;
  // A signal handler must not cut the pause short; sleep what is left.
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

int64_t calendarTimeSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace platform
