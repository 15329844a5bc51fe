// One seed of the program: opened outputs, the run checked as it arrives and
// watched by the outputs that print it, then each output finished (see
// OneRun.h).
#include "sim/app/OneRun.h"

#include <algorithm>
#include <iostream>
#include <new>
#include <string>

#include "sim/app/ExitStatus.h"
#include "sim/app/Watch.h"
#include "sim/host/Host.h"
#include "sim/run/ProgramMachine.h"

namespace sim {

int runOne(const RunRequest& request, const std::vector<std::unique_ptr<RunOutput>>& outputs) {
  const uint64_t seed = request.firstSeed;
  OutputNeeds needs;
  for (const auto& output : outputs) {
    if (!output->open()) {
      return kExitOutputFailed;
    }
    const OutputNeeds its = output->needs();
    needs.drawing = needs.drawing || its.drawing;
    needs.events = needs.events || its.events;
    needs.phases = needs.phases || its.phases;
    needs.wholeRun = needs.wholeRun || its.wholeRun;
    needs.choices = needs.choices || its.choices;
  }
  try {
    RunWatcher watcher(seed, needs.drawing, needs.events);
    for (const auto& output : outputs) {
      output->watch(watcher);
    }
    // Kept whole only when an output asks, however long.
    RunKeeper keeper;
    if (needs.wholeRun) {
      watcher.passTo(&keeper);
    }
    RunConfig config = configFor(request, seed);
    // The threads' moves on the mutex leave the log as it is, and so do the
    // choices sent back.
    config.tracePhases = needs.phases;
    config.keepChoices = needs.choices;
    const RunEnd end = runIsolated(config, runProgram, watcher);
    if (!std::cout) {
      // A printer stopped the run when standard output failed; the run was
      // cut short by us, not by its own fault. simMain() says so.
      return kExitOutputFailed;
    }
    const CheckedRun checked = watcher.finish(end);
    const RunResult whole = keeper.take(end);
    int status = statusOf(checked);
    for (const auto& output : outputs) {
      status = std::max(status, output->finish({request, seed, checked, whole}));
    }
    return status;
  } catch (const std::bad_alloc&) {
    std::string lost;
    for (const auto& output : outputs) {
      const std::string name = output->abandon();
      lost += name.empty() ? "" : "; " + name + " was not written";
    }
    std::cerr << "phus-sim: not enough memory for this run" << lost << "\n";
    return kExitRunFailed;
  }
}

}  // namespace sim
