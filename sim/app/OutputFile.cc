// A file an output writes (see OutputFile.h).
#include "sim/app/OutputFile.h"

#include <iostream>

#include "sim/app/ExitStatus.h"

namespace sim {

bool OutputFile::open() {
  if (!file_.open()) {
    std::cerr << "phus-sim: " << file_.failure() << "\n";
    return false;
  }
  return true;
}

// The failure is printed here and comes back as an exit status, so a caller need not report it
// again.
int OutputFile::commit() {
  if (!file_.commit()) {
    std::cerr << "phus-sim: " << file_.failure() << "\n";
    return kExitOutputFailed;
  }
  return kExitClean;
}

int OutputFile::write(const std::string& text) {
  // The stream's state is not tested here; the status returned is commit()'s alone.
  file_.stream() << text;
  return commit();
}

}  // namespace sim
