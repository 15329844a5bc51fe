#include "parking/PHus.h"

#include <iostream>

#include "platform/Clock.h"
#include "platform/Process.h"

namespace {

// The two waiting lines carry the log's only character outside ASCII, the
// Danish o-slash. Files and pipes get the program's own single-byte text (the
// byte 0xF8); a person at a terminal that shows UTF-8 (a Linux terminal) gets
// UTF-8. Chosen during static initialisation, that is once and before any
// thread runs.
const bool kUtf8Console = platform::stdoutTakesUtf8();
const char* const kFuldVenter =
    kUtf8Console ? "P-hus fuld indk\xC3\xB8rsel venter\n" : "P-hus fuld indk\xF8rsel venter\n";
const char* const kTomtVenter =
    kUtf8Console ? "P-hus tomt udk\xC3\xB8rsel venter\n" : "P-hus tomt udk\xF8rsel venter\n";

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
