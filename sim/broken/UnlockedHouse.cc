// A house broken on purpose, for tests and for teaching: the drive-out gives
// the mutex back before it takes its car out, so it changes and reports the
// count without owning the mutex. A drive-in that runs at the same moment can
// then slip its own count line between the pieces of the drive-out's, or make
// it report a count that is already stale.
//
// It is the real house's header with another body; it is linked into a runner
// of its own and never into the program.
#include <iostream>

#include "parking/PHus.h"
#include "platform/Clock.h"

namespace {

const char* const kFuldVenter = "P-hus fuld indk\xF8rsel venter\n";
const char* const kTomtVenter = "P-hus tomt udk\xF8rsel venter\n";

}  // namespace

PHus::PHus(int32_t pladser) : QelMutexMonitor("PHUS", 1, 1), pladser(pladser) {}

void PHus::bilKoererInd() {
  std::cout << "Start paa bil koerer ind\n";
  lock(platform::INFINITE);
  std::cout << "Start paa bil koerer ind - Critical section biler= " << biler << " pladser "
            << pladser << "\n";
  while (biler >= pladser) {
    std::cout << kFuldVenter;
    unlock();
    while (fuld != 0) {
      platform::sleepMs(pollMs);
      if (stopRequested != 0) {
        return;
      }
    }
    lock(platform::INFINITE);
  }
  ++biler;
  std::cout << "Bil koert ind nu - der er nu " << biler << " biler\n";
  if (biler >= pladser) {
    std::cout << "P-hus fuld\n";
    fuld = 1;
  }
  tomt = 0;
  unlock();
  std::cout << "Slut paa bil koerer ind\n";
}

void PHus::bilKoererUd() {
  std::cout << "Start paa bil koerer ud\n";
  lock(platform::INFINITE);
  while (biler <= 0) {
    std::cout << kTomtVenter;
    unlock();
    while (tomt != 0) {
      platform::sleepMs(pollMs);
      if (stopRequested != 0) {
        return;
      }
    }
    lock(platform::INFINITE);
  }
  unlock();  // the fault: released before the count is changed
  --biler;
  std::cout << "Bil koert ud nu - der er nu " << biler << " biler\n";
  if (biler <= 0) {
    std::cout << "P-hus tomt\n";
    tomt = 1;
  }
  fuld = 0;
  std::cout << "Slut paa bil koerer ud\n";
}

void PHus::stop() { stopRequested = 1; }
