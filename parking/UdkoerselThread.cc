/*
 * Takes cars out of the shared house, pausing half as long as the drive-in threads do.
 */
#include "parking/UdkoerselThread.h"

#include "platform/Clock.h"
#include "platform/Random.h"

UdkoerselThread::UdkoerselThread(PHus* house) : QelThread(""), house(house) {}

int32_t UdkoerselThread::run() {
  // Seeded inside run() because the generator belongs to the thread that draws.
  platform::seedRandom(static_cast<uint32_t>(platform::calendarTimeSeconds()));
  while (getThread()->isStopped() == 0) {
    house->bilKoererUd();
    platform::sleepMs(static_cast<uint32_t>(platform::nextRandom() % 2000 + 2000));
  }
  return 0;
}
