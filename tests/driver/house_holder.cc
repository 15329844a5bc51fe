// Holds the house's mutex for the tests of the real program: opens it by the
// program's own name through the kit, then obeys one command per line on
// standard input, answering on standard output after the kit's own lines:
//   lock    -> locked
//   unlock  -> unlocked
// End of input ends the process without unlocking or closing, as a crash would.
#include <iostream>
#include <string>

#include "kit/QelMutexMonitor.h"
#include "kit/ThreadAnnotations.h"

// Not checked by the compiler's lock analysis: the mutex is taken and given
// back as the commands say, across turns of the loop, and may be left held.
int main() NO_THREAD_SAFETY_ANALYSIS {
  QelMutexMonitor house("PHUS", 1, 1);
  std::string command;
  while (std::getline(std::cin, command)) {
    if (command == "lock") {
      house.lock(platform::INFINITE);
      std::cout << "locked" << std::endl;
    } else if (command == "unlock") {
      std::cout << (house.unlock() ? "unlocked" : "refused") << std::endl;
    }
  }
  std::_Exit(0);
}
