// Car threads for scenarios on the virtual clock: each sleeps until its moment
// of the run, then drives one car into or out of the house it is given. The
// house is whichever one the test executable links (the real one, or a house
// broken on purpose).
#pragma once

#include <cstdint>

#include "parking/PHus.h"
#include "platform/Clock.h"

namespace simtest {

// Thread bodies for platform::startThread(); `house` is a PHus*.
inline uint32_t driveInAt100(void* house) {
  platform::sleepMs(100);
  static_cast<PHus*>(house)->bilKoererInd();
  return 0;
}

inline uint32_t driveOutAt505(void* house) {
  platform::sleepMs(505);
  static_cast<PHus*>(house)->bilKoererUd();
  return 0;
}

}  // namespace simtest
