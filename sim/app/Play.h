// phus-sim --play: one simulated run shown as it happens,
// each piece of the log written when its virtual time comes at the chosen
// speed, while the checker reads along.
#pragma once

#include <string>

#include <cstdint>

#include "sim/app/ExitStatus.h"
#include "sim/app/Request.h"

namespace sim {

// How --play shows its run.
struct PlayPace {
  double speed = 60.0;           // virtual seconds for each real one
  uint64_t fromMs = 0;           // --from: the virtual time the showing begins at
  bool stopAtViolation = false;  // --stop-at-violation
  bool threads = false;          // --threads: each line begun with its writers
};

// Plays the run of the first seed of `request` at `pace`; returns the exit
// status (kExitInterrupted when Ctrl-C ended it).
int runPlay(const RunRequest& request, const PlayPace& pace);

}  // namespace sim
