// The run's guards where the system offers none of the means they need (see
// Guards.h): Windows and the browser. A house that spins or blocks there
// holds its run; its own prints go where the system sends them.
#include "sim/kernel/Guards.h"

namespace sim {

void armRunGuards(const GuardOptions& /*options*/, Recorder& /*recorder*/) {}

std::string ownOutputSoFar() { return {}; }

OwnOutputNote ownOutputNote() { return {}; }

}  // namespace sim
