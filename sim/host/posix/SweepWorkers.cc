// The sweep's workers on Linux: processes forked from phus-sim, each sending
// its messages through a pipe, one frame each; and the parent's side that
// reads every pipe (see sim/host/Host.h).
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/host/Frame.h"
#include "sim/host/Host.h"
#include "sim/host/posix/Process.h"
#include "sim/host/posix/System.h"

namespace sim {

// A sweep's workers are processes here, but a shrink's judges are threads.
bool threadsCanBeMade() { return true; }

namespace {

// Each worker sends one frame per message (sim/host/Frame.h).
[[noreturn]] void workerMain(int fd, unsigned index,
                             const std::function<void(unsigned w, const WorkerSend& send)>& work) {
  // The buffers of a run's record and of its checking grow and shrink from
  // run to run; keep them in the heap rather than map and fault them in anew
  // each time.
  keepBuffersInTheHeap();
  work(index, [fd](std::string_view message, const WorkerNote& /*note*/) {
    if (!writeFrame(fd, message)) {
      std::_Exit(3);
    }
    return true;
  });
  std::_Exit(0);
}

struct Worker {
  pid_t pid = -1;
  int fd = -1;           // the read end of its frames; -1 once it has ended
  FrameDecoder decoder;  // what it sent, up to its last whole frame
};

// Every worker, or none: when the system refuses a pipe or a process, says
// why, ends the workers started so far and returns nothing, since the seeds
// of the missing ones would go unrun.
std::vector<Worker> startWorkers(
    unsigned jobs, const std::function<void(unsigned w, const WorkerSend& send)>& work) {
  std::vector<Worker> workers;
  workers.reserve(jobs);
  std::string failure;
  for (unsigned w = 0; w < jobs; ++w) {
    const std::optional<Pipe> frames = makePipe(&failure);
    const pid_t pid = !frames ? -1
                              : forkChild(
                                    [&] {
                                      close(frames->read);
                                      for (const Worker& other : workers) {
                                        close(other.fd);
                                      }
                                      workerMain(frames->write, w, work);
                                    },
                                    &failure);
    if (frames) {
      close(frames->write);
    }
    if (pid < 0) {
      std::cerr << "phus-sim: cannot start worker " + std::to_string(w + 1) + " of " +
                       std::to_string(jobs) + ": " + failure + "\n";
      if (frames) {
        close(frames->read);
      }
      for (const Worker& started : workers) {
        kill(started.pid, SIGKILL);
        close(started.fd);
        (void)waitForChild(started.pid);
      }
      return {};
    }
    workers.push_back({pid, frames->read, {}});
  }
  return workers;
}

// Reads what a worker has sent and hands on each whole frame; false when the
// worker has closed its end, or sent what is no frame (it is then failed).
bool takeFrames(Worker& worker, const std::function<void(std::string_view)>& receive) {
  char chunk[64 * 1024];
  ssize_t n = 0;
  do {
    n = read(worker.fd, chunk, sizeof chunk);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    return false;
  }
  const bool readable = worker.decoder.add(std::string_view(chunk, static_cast<size_t>(n)));
  std::string message;
  while (worker.decoder.next(&message)) {
    receive(message);
  }
  return readable;
}

// Until every worker has closed its end.
bool collect(std::vector<Worker>& workers, const std::function<void(std::string_view)>& receive) {
  size_t open = workers.size();
  std::vector<pollfd> polls;
  while (open > 0) {
    polls.clear();
    for (const Worker& worker : workers) {
      polls.push_back({worker.fd, static_cast<short>(worker.fd >= 0 ? POLLIN : 0), 0});
    }
    if (!pollRetrying(polls.data(), polls.size(), -1)) {
      std::perror("phus-sim: poll");
      return false;
    }
    for (size_t w = 0; w < workers.size(); ++w) {
      Worker& worker = workers[w];
      if (worker.fd < 0 || polls[w].revents == 0) {
        continue;
      }
      if (!takeFrames(worker, receive)) {
        close(worker.fd);
        worker.fd = -1;
        --open;
      }
    }
  }
  return true;
}

}  // namespace

bool runWorkers(unsigned jobs, const std::function<void(unsigned w, const WorkerSend& send)>& work,
                const std::function<void(std::string_view message)>& receive) {
  std::vector<Worker> workers = startWorkers(jobs, work);
  if (workers.empty()) {
    return false;
  }
  bool done = collect(workers, receive);
  for (const Worker& worker : workers) {
    const int status = waitForChild(worker.pid);
    // A worker that ended inside a frame lost a message.
    done = done && WIFEXITED(status) && WEXITSTATUS(status) == 0 && !worker.decoder.broken();
  }
  return done;
}

}  // namespace sim
