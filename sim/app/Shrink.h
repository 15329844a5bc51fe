// Internal to sim/. phus-sim --shrink: from a run that breaks the house, the
// run with the earliest first violation that can be found, as its sequence of
// choices (sim/kernel/Choices.h) and the command that replays it.
//
// A run is judged by where its first violation lies: an earlier line is
// better, and at the same line a shorter sequence, then one with smaller
// values. Only the choices made before that line was complete can have
// shaped it, so a run is cut to them. The candidates keep the beginning of
// the best run and let the search's strategy make the rest, or take blocks
// of its choices out or make them 0; each is still a run the machine could
// make, since every choice stays within the limit it has when it is made.
// Candidates run in parallel, each in a process of its own from a pool per
// job, and each ends as soon as its log has passed the best line so far:
// most of them are a few dozen lines long (ShrinkJudge.h).
#pragma once

#include "sim/app/Cli.h"
#include "sim/app/ExitStatus.h"
#include "sim/app/Request.h"

namespace sim {

// phus-sim --shrink of the runs `request` asks for, as `options` name them
// (--seed, --choices, or a search over --seeds, --search by default; --jobs);
// prints the run it came to and its replay command. Returns the exit status:
// kExitViolation when a violating run was found, kExitClean when none was.
int runShrink(const Options& options, const RunRequest& request);

}  // namespace sim
