/*
 * Sends cars into the shared house, one per pass, until stop() is noticed.
 */
#include "parking/IndkoerselThread.h"

#include "platform/Clock.h"
#include "platform/Random.h"

IndkoerselThread::IndkoerselThread(PHus* house) : QelThread(""), house(house) {}

int32_t IndkoerselThread::run() {
  platform::seedRandom(static_cast<uint32_t>(platform::calendarTimeSeconds()));
  while (getThread()->isStopped() == 0) {
    house->bilKoererInd();
    // A draw of 9500 gives 1500 + 4000 = 5500 ms; a stop() meanwhile waits that long.
    platform::sleepMs(static_cast<uint32_t>(platform::nextRandom() % 4000 + 4000));
  }
  return 0;
}
