// The sweep's workers in the browser: Web Workers, each running this module
// with the sweep's arguments in a mode of its own ("--serve-sweep W JOBS"
// before them), one new instance per run, and posting one message per seed to
// the instance that leads the sweep, which waits for them without blocking
// the page (see sim/host/Host.h and HostCalls.h).
//
// A worker's instance runs phus-sim anew on the sweep's arguments, so that
// the simulator reaches runWorkers() there as in the instance that leads; there
// runWorkers() runs this worker's share and ends the instance.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "sim/host/Host.h"
#include "sim/host/web/HostCalls.h"
#include "sim/host/web/SweepWorker.h"

namespace sim {
namespace {

// The command line of a worker's instance, before the sweep's own arguments.
constexpr char kWorkerArgument[] = "--serve-sweep";

// Set in a worker's instance: which worker it is, of how many.
struct WorkerPlace {
  bool isWorker = false;
  unsigned index = 0;
  unsigned jobs = 0;
};
WorkerPlace place;

bool readNumber(const char* text, unsigned* value) {
  char* end = nullptr;
  const unsigned long n = std::strtoul(text, &end, 10);
  if (end == text || *end != '\0' || n > 0xFFFFFFFFUL) {
    return false;
  }
  *value = static_cast<unsigned>(n);
  return true;
}

[[noreturn]] void refuse() {
  std::cerr << "phus-sim: " << kWorkerArgument << " is phus-sim's own, not for a person\n";
  std::_Exit(kHostProcessRefused);
}

}  // namespace

void serveSweepIfAsked(int argc, char** argv) {
  if (argc < 4 || std::strcmp(argv[1], kWorkerArgument) != 0) {
    return;
  }
  if (!readNumber(argv[2], &place.index) || !readNumber(argv[3], &place.jobs) ||
      place.index >= place.jobs) {
    refuse();
  }
  place.isWorker = true;
  // The sweep's own command line, as phus-sim read it: it comes to
  // runWorkers(), which ends the instance, unless it asks for no sweep.
  std::vector<char*> rest{argv[0]};
  rest.insert(rest.end(), argv + 4, argv + argc);
  rest.push_back(nullptr);
  (void)applicationMain(static_cast<int>(rest.size() - 1), rest.data());
  refuse();
}

unsigned availableCpus() { return phus_web_cpus(); }

// The build has no threads: a thread's creation would throw where nothing
// may catch it.
bool threadsCanBeMade() { return false; }

bool runWorkers(unsigned jobs, const std::function<void(unsigned w, const WorkerSend& send)>& work,
                const std::function<void(std::string_view message)>& receive) {
  if (place.isWorker) {
    if (jobs != place.jobs) {
      refuse();
    }
    work(place.index, [](std::string_view message, const WorkerNote& note) {
      phus_web_send_outcome(message.data(), message.size(), static_cast<double>(note.seed),
                            static_cast<double>(note.violations), note.failedRun ? 1 : 0);
      return true;
    });
    std::cout.flush();
    std::_Exit(kHostProcessDone);
  }
  // The workers take the sweep's arguments from this process's.
  phus_web_start_sweep(jobs);
  std::string message;
  for (;;) {
    const int size = phus_web_next_outcome();
    if (size < 0) {
      break;
    }
    message.resize(static_cast<size_t>(size));
    phus_web_take_outcome(message.data());
    receive(message);
  }
  return phus_web_sweep_ended_well() != 0;
}

}  // namespace sim
