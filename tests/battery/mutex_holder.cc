// phus_mutex_holder: a rival owner of the house's mutex for the battery. It
// opens the mutex through the kit exactly as the program does ("PHUS", global,
// unique), then owns it again and again for random short times, until it is
// killed. The battery kills it with SIGKILL at random moments, so that copies
// of the program running alongside find the mutex abandoned, contended or
// free.
//
//   phus_mutex_holder SEED MAX_HOLD_MS MAX_GAP_MS
//
// Standard output: the kit's "CreateMutex" line (and its remark), "ready",
// then one letter per step, flushed as it happens, so that the letter last
// read after a kill tells where the kill struck:
//   L  about to wait for the mutex
//   O  owns it (the wait said signalled)
//   A  owns it (the wait said abandoned: the previous owner died owning it)
//   F  has released it
//   X  the wait failed; the holder then ends with status 3
// It ends by itself only when its parent has gone.
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>

#include "kit/QelMutexMonitor.h"
#include "kit/ThreadAnnotations.h"
#include "platform/Clock.h"
#include "platform/Types.h"

// Not checked by the compiler's lock analysis: it takes every lock() as
// acquiring, and this holder examines the result and leaves without owning
// anything when the wait failed.
int main(int argc, char** argv) NO_THREAD_SAFETY_ANALYSIS {
  if (argc != 4) {
    std::cerr << "usage: phus_mutex_holder SEED MAX_HOLD_MS MAX_GAP_MS\n";
    return 2;
  }
  // A holder outliving a crashed test would keep the mutex busy for ever.
  const pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) {
    return 0;
  }
  std::mt19937_64 random(std::strtoull(argv[1], nullptr, 10));
  const uint32_t maxHold = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  const uint32_t maxGap = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
  auto upTo = [&random](uint32_t most) {
    return static_cast<uint32_t>(random() % (static_cast<uint64_t>(most) + 1));
  };

  QelMutexMonitor house("PHUS", 1, 1);
  std::cout << "ready\n" << std::flush;
  for (;;) {
    std::cout << 'L' << std::flush;
    const platform::WaitResult got = house.lock(platform::INFINITE);
    if (got != platform::WaitResult::kSignalled && got != platform::WaitResult::kAbandoned) {
      std::cout << 'X' << std::endl;  // an endless wait that did not give ownership
      return 3;
    }
    std::cout << (got == platform::WaitResult::kAbandoned ? 'A' : 'O') << std::flush;
    platform::sleepMs(upTo(maxHold));
    house.unlock();
    std::cout << 'F' << std::flush;
    platform::sleepMs(upTo(maxGap));
  }
}
