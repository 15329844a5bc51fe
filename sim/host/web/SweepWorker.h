// Internal to the browser host: the mode in which a Web Worker's instance
// runs its share of a sweep (sim/host/web/SweepWorkers.cc).
#pragma once

namespace sim {

// When `argv` is the command line of a sweep worker ("--serve-sweep W JOBS"
// and the sweep's arguments), runs the W-th of every JOBS seeds, sends each
// outcome to the page and ends the process; otherwise returns.
void serveSweepIfAsked(int argc, char** argv);

}  // namespace sim
