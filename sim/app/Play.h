// phus-sim --play: one simulated run shown as it happens,
// each piece of the log written when its virtual time comes at the chosen
// speed, while the checker reads along.
#pragma once

#include <string>

#include "sim/app/Request.h"

namespace sim {

// Plays the run of the first seed of `request` at `speed` virtual seconds for
// each real one; returns the exit status (kExitInterrupted when Ctrl-C ended
// it).
int runPlay(const RunRequest& request, double speed);

}  // namespace sim
