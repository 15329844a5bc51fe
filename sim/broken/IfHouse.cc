// A house broken on purpose, for tests and for teaching: each operation tests
// its bound once, with `if`, where it must loop with `while`. A car that
// waited takes its turn without looking again, so when two drive-ins wait for
// the last place, both get it and the count goes past the places.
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
  if (biler >= pladser) {  // the fault: must be `while`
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
  if (biler <= 0) {  // the same fault; harmless with a single drive-out thread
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
  --biler;
  std::cout << "Bil koert ud nu - der er nu " << biler << " biler\n";
  if (biler <= 0) {
    std::cout << "P-hus tomt\n";
    tomt = 1;
  }
  fuld = 0;
  unlock();
  std::cout << "Slut paa bil koerer ud\n";
}

void PHus::stop() { stopRequested = 1; }
