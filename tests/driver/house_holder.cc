// Holds the house's mutex for the tests of the real program: opens it by the
// program's own name through the kit, then obeys one command per line on
// standard input, answering on standard output after the kit's own lines:
//   lock    -> locked
//   unlock  -> unlocked
// End of input ends the process without unlocking or closing, as a crash would.
#include <cstdlib>
#include <iostream>
#include <string>

#include "kit/QelMutexMonitor.h"

int main() {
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
