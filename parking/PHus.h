// The parking house: a monitor that counts the cars in a house of fixed size.
#pragma once

#include <atomic>
#include <cstdint>

#include "kit/QelMutexMonitor.h"
#include "kit/ThreadAnnotations.h"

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
//
// Inherited, and fixed: every text this class writes, byte for byte (the
// o-slash is the single byte 0xF8 in a file or a pipe), the order of the lines
// and which of them are written while the mutex is held, and the mutex's name.
// Other copies of the program, and whoever reads their logs, depend on them.
//
// The names are Danish, as in the log:
//   PHus        parkeringshus, the parking house
//   bil, biler  car, cars (the count)
//   pladser     places (the house's size)
//   fuld, tomt  full, empty
//   bilKoererInd / bilKoererUd   a car drives in / drives out
//   indkoersel / udkoersel       drive-in / drive-out (indkørsel, udkørsel)
//   venter      waits
//   Start paa / Slut paa         start of / end of
//   koert ind nu - der er nu N biler   driven in now - there are now N cars
class PHus : public QelMutexMonitor {
 public:
  // REQUIRES: pladser >= 1.
  explicit PHus(int32_t pladser);

  void bilKoererInd();
  void bilKoererUd();
  void stop();

 private:
  int32_t pladser;
  int32_t biler GUARDED_BY(this) = 0;
  std::atomic<int32_t> fuld{0};           // written under the mutex, polled without
  std::atomic<int32_t> tomt{1};           // written under the mutex, polled without
  std::atomic<int32_t> stopRequested{0};  // written by the main thread, polled without
  uint32_t pollMs = 10;
};
