// The parking house: a monitor that counts the cars in a house of fixed size.
#pragma once

#include <atomic>
#include <cstdint>

#include "kit/QelMutexMonitor.h"

// Counts cars under the named mutex "_QelMutexMonitor_PHUS_<n>", shared with
// every process that runs the program, and reports each step on standard
// output.
//
// bilKoererInd() and bilKoererUd() are called by the car threads, any number
// at once. A car that finds the house full (driving in) or empty (driving out)
// gives up the mutex and polls every 10 ms until the other side has changed
// the state, then tests again under the mutex. stop() makes every present and
// later wait give up after at most one pause: the call then returns without its
// closing line and without changing the count. A caller that need not wait
// completes whatever stop() says.
//
// Construct and destroy from the main thread, while no car thread runs.
class PHus : public QelMutexMonitor {
 public:
  // REQUIRES: pladser >= 1.
  explicit PHus(int32_t pladser);

  void bilKoererInd();
  void bilKoererUd();
  void stop();

 private:
  int32_t pladser;
  int32_t biler = 0;             // guarded by the mutex
  std::atomic<int32_t> fuld{0};  // written under the mutex, polled without
  std::atomic<int32_t> tomt{1};  // written under the mutex, polled without
  std::atomic<int32_t> stopRequested{0};
  uint32_t pollMs = 10;
};
