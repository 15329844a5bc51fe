// Internal to sim/. The workers of a sweep, which need the host system: on
// POSIX, processes forked from phus-sim, each running its seeds from a pool
// and sending back what each came to through a pipe; on Windows, threads of
// phus-sim, each running its seeds one process after the other. One file of
// each system implements this.
#pragma once

#include <functional>

#include "sim/internal/Cli.h"
#include "sim/internal/Summary.h"

namespace sim {

// The processors this process may run on; at least 1.
unsigned availableCpus();

// Runs every seed of `options` on `jobs` workers, worker w taking every
// jobs-th seed from the w-th. Hands each seed's outcome to `add` as it
// arrives, one call at a time. Returns false when a worker ended early or
// failed; the outcomes it sent before count all the same.
bool runWorkers(const Options& options, unsigned jobs, const std::function<void(SeedOutcome)>& add);

}  // namespace sim
