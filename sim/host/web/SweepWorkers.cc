// The sweep's workers in the browser: Web Workers, each running this
// module with the sweep's arguments in a mode of its own, one new instance
// per run, and posting one outcome per seed to the instance that leads the
// sweep, which waits for them without blocking the page (see
// sim/host/Host.h and HostCalls.h).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "sim/app/OneRun.h"
#include "sim/app/OutcomeWire.h"
#include "sim/host/Host.h"
#include "sim/host/web/HostCalls.h"
#include "sim/host/web/SweepWorker.h"

namespace sim {
namespace {

// The command line of a worker's instance, before the sweep's own arguments.
constexpr char kWorkerArgument[] = "--serve-sweep";

bool readNumber(const char* text, unsigned* value) {
  char* end = nullptr;
  const unsigned long n = std::strtoul(text, &end, 10);
  if (end == text || *end != '\0' || n > 0xFFFFFFFFUL) {
    return false;
  }
  *value = static_cast<unsigned>(n);
  return true;
}

}  // namespace

void serveSweepIfAsked(int argc, char** argv) {
  if (argc < 4 || std::strcmp(argv[1], kWorkerArgument) != 0) {
    return;
  }
  unsigned index = 0;
  unsigned jobs = 0;
  Options options;
  bool understood = readNumber(argv[2], &index) && readNumber(argv[3], &jobs) && index < jobs;
  if (understood) {
    // The sweep's own command line, as phus-sim read it.
    std::vector<char*> rest{argv[0]};
    rest.insert(rest.end(), argv + 4, argv + argc);
    try {
      options = parseCommandLine(static_cast<int>(rest.size()), rest.data());
    } catch (const UsageError&) {
      understood = false;
    }
  }
  if (!understood || !options.seeds) {
    std::cerr << "phus-sim: " << kWorkerArgument << " is phus-sim's own, not for a person\n";
    std::_Exit(kExitUsage);
  }
  ProgramRuns runs;
  for (uint64_t i = index; i < *options.seeds; i += jobs) {
    const SeedOutcome outcome = outcomeOf(checkRun(options.first + i, options.hours, runs));
    const std::string frame = encodeOutcome(outcome);
    phus_web_send_outcome(frame.data(), frame.size(), static_cast<double>(outcome.seed),
                          static_cast<double>(outcome.violations), outcome.failedRun ? 1 : 0);
  }
  std::cout.flush();
  std::_Exit(kExitClean);
}

unsigned availableCpus() { return phus_web_cpus(); }

bool runWorkers(const Options& /*options*/, unsigned jobs,
                const std::function<void(SeedOutcome)>& add) {
  // The workers take the sweep's options from this process's arguments.
  phus_web_start_sweep(jobs);
  std::string frame;
  for (;;) {
    const int size = phus_web_next_outcome();
    if (size < 0) {
      break;
    }
    frame.resize(static_cast<size_t>(size));
    phus_web_take_outcome(frame.data());
    add(decodeOutcome(frame));
  }
  return phus_web_sweep_ended_well() != 0;
}

}  // namespace sim
