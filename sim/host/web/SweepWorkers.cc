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
#include "sim/host/Host.h"
#include "sim/host/web/HostCalls.h"
#include "sim/host/web/SweepWorker.h"
#include "sim/kernel/Wire.h"

namespace sim {
namespace {

// The command line of a worker's instance, before the sweep's own arguments.
constexpr char kWorkerArgument[] = "--serve-sweep";

std::string serialise(const SeedOutcome& o) {
  std::string out;
  for (uint64_t v : {o.seed, o.lines, o.violations, o.timesFull, o.timesEmpty, o.fullMs, o.emptyMs,
                     o.durationMs}) {
    appendRaw<uint64_t>(out, v);
  }
  appendRaw<uint8_t>(out, o.failedRun ? 1 : 0);
  appendString(out, o.firstViolation);
  appendRaw<uint64_t>(out, o.cars.size());
  for (const auto& [name, t] : o.cars) {
    appendString(out, name);
    for (uint64_t v : {t.operations, t.completed, t.waited, t.cutShort, t.waitMs}) {
      appendRaw<uint64_t>(out, v);
    }
  }
  return out;
}

SeedOutcome deserialise(std::string_view bytes) {
  WireReader in(bytes);
  SeedOutcome o;
  for (uint64_t* v : {&o.seed, &o.lines, &o.violations, &o.timesFull, &o.timesEmpty, &o.fullMs,
                      &o.emptyMs, &o.durationMs}) {
    (void)in.take(v);
  }
  uint8_t failedRun = 0;
  (void)in.take(&failedRun);
  o.failedRun = failedRun != 0;
  (void)in.string(&o.firstViolation);
  uint64_t cars = 0;
  (void)in.take(&cars);
  for (uint64_t i = 0; i < cars && in.ok(); ++i) {
    std::string name;
    if (!in.string(&name)) {
      break;
    }
    CarTotals& t = o.cars[name];
    for (uint64_t* v : {&t.operations, &t.completed, &t.waited, &t.cutShort, &t.waitMs}) {
      (void)in.take(v);
    }
  }
  return o;
}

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
    const std::string frame = serialise(outcome);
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
    add(deserialise(frame));
  }
  return phus_web_sweep_ended_well() != 0;
}

}  // namespace sim
