// The sweep's workers on Windows: threads of phus-sim, each starting its
// runs' processes one after the other (see sim/host/Host.h). Without fork
// there is no zygote to share out, and a thread is the cheapest worker.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <iostream>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win32/WinApi.h"
#include "sim/host/Host.h"

namespace sim {

bool threadsCanBeMade() { return true; }

unsigned availableCpus() {
  DWORD_PTR mine = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &mine, &system) == FALSE) {
    return 1;
  }
  unsigned cpus = 0;
  for (; mine != 0; mine &= mine - 1) {
    ++cpus;
  }
  return std::max(1U, cpus);
}

bool runWorkers(unsigned jobs, const std::function<void(unsigned w, const WorkerSend& send)>& work,
                const std::function<void(std::string_view message)>& receive) {
  std::mutex receiving;
  const WorkerSend send = [&](std::string_view message, const WorkerNote& /*note*/) {
    const std::lock_guard<std::mutex> lock(receiving);
    receive(message);
    return true;
  };
  std::vector<std::thread> workers;
  workers.reserve(jobs);
  bool started = true;
  for (unsigned w = 0; w < jobs && started; ++w) {
    try {
      workers.emplace_back([&, w] { work(w, send); });
    } catch (const std::system_error& error) {
      // Its seeds and those of the workers after it go unrun, and the sweep
      // says so; the workers that started finish theirs.
      std::cerr << "phus-sim: cannot start worker " << w + 1 << " of " << jobs << ": "
                << error.what() << "\n";
      started = false;
    }
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
  // A started thread does not end before its seeds do: a run that could not
  // be carried out still comes back, as a failed run.
  return started;
}

}  // namespace sim
