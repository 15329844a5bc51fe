// The sweep: worker processes that each run every jobs-th seed in a pool and
// send back what each came to, the wire between them (both ends), and the
// parent that reads them all and prints the summary.
#include "sim/internal/Sweep.h"

#include <malloc.h>
#include <poll.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string_view>
#include <vector>

#include "sim/ProgramMachine.h"
#include "sim/internal/OneRun.h"
#include "sim/internal/Process.h"
#include "sim/internal/Summary.h"
#include "sim/internal/Wire.h"

namespace sim {
namespace {

// --- The wire between a worker and the parent -------------------------------

std::string serialise(const SeedOutcome& o) {
  std::string out;
  // The order of the fields is the format: there are no tags, so deserialise() must list the same
  // fields in the same order. The same holds for the five numbers of each car below.
  for (uint64_t v : {o.seed, o.lines, o.violations, o.timesFull, o.timesEmpty, o.fullMs, o.emptyMs,
                     o.durationMs}) {
    appendRaw<uint64_t>(out, v);
  }
  appendString(out, o.firstViolation);
  // The number of cars goes first, as it is what tells the reader where the list ends.
  appendRaw<uint64_t>(out, o.cars.size());
  for (const auto& [name, t] : o.cars) {
    appendString(out, name);
    for (uint64_t v : {t.operations, t.completed, t.waited, t.cutShort, t.waitMs}) {
      appendRaw<uint64_t>(out, v);
    }
  }
  return out;
}

// A record that does not read whole (a worker that died mid-write cannot
// send one: the parent takes only whole frames) comes back as far as it read.
SeedOutcome deserialise(std::string_view bytes) {
  WireReader in(bytes);
  SeedOutcome o;
  for (uint64_t* v : {&o.seed, &o.lines, &o.violations, &o.timesFull, &o.timesEmpty, &o.fullMs,
                      &o.emptyMs, &o.durationMs}) {
    (void)in.take(v);
  }
  (void)in.string(&o.firstViolation);
  uint64_t cars = 0;
  (void)in.take(&cars);
  // in.ok() ends the loop when the bytes run out, so a count larger than what follows does not
  // keep it going.
  for (uint64_t i = 0; i < cars && in.ok(); ++i) {
    std::string name;
    if (!in.string(&name)) {
      break;
    }
    // The entry is made only once its name has been read, so a name cut short adds no car.
    CarTotals& t = o.cars[name];
    for (uint64_t* v : {&t.operations, &t.completed, &t.waited, &t.cutShort, &t.waitMs}) {
      (void)in.take(v);
    }
  }
  return o;
}

// --- The workers and the parent ---------------------------------------------

unsigned availableCpus() {
  // Asks for the CPUs this process may run on, not those the machine has, so a sweep held to 2 of
  // 16 CPUs starts 2 workers. When the system does not say, one is assumed.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  }
  return 1;
}

// Runs every jobs-th seed starting at `index`, and never returns into the parent's code. With 10
// seeds and 4 jobs, worker 1 takes i = 1, 5 and 9; the workers together cover each seed once
// without having to talk to each other.
[[noreturn]] void workerMain(int fd, uint64_t first, uint64_t count, unsigned index, unsigned jobs,
                             double hours) {
  // The zygote first, while this process is small.
  RunPool pool(runProgram);
  // Each run's record and check need a few megabytes; keep them in the heap
  // from run to run rather than map and fault them in anew each time.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
  for (uint64_t i = index; i < count; i += jobs) {
    const uint64_t seed = first + i;
    const std::string payload =
        serialise(outcomeOf(checkRun(seed, pool.run(programConfig(seed, hours)))));
    std::string message;
    // The length goes ahead of the payload because a pipe keeps no message boundaries; runSweep()
    // cuts the stream into outcomes by it.
    appendRaw<uint64_t>(message, payload.size());
    message += payload;
    if (!writeAll(fd, message)) {
      // Any status but 0 makes runSweep() report that a worker ended early.
      std::_Exit(3);
    }
  }
  std::_Exit(0);
}

// A bar on standard error, redrawn in place with a carriage return; silent unless `shown`, which
// runSweep() sets only for a terminal.
class Progress {
 public:
  Progress(uint64_t total, bool shown) : total_(total), shown_(shown) {}
  void update(uint64_t done, uint64_t violations) {
    if (!shown_) {
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    // Redraws at most every 100 ms, except for the last run, so that the bar always gets to its
    // full count.
    if (done != total_ && now - last_ < std::chrono::milliseconds(100)) {
      return;
    }
    last_ = now;
    constexpr int kWidth = 40;
    // 250 of 1000 runs give 40 * 250 / 1000 = 10 marks and 30 blanks. The string of marks below is
    // cut to `filled`, so it must be at least kWidth long.
    const int filled = static_cast<int>(kWidth * done / std::max<uint64_t>(1, total_));
    (void)std::fprintf(stderr, "\r[%.*s%*s] %llu/%llu runs, %llu violations", filled,
                       "########################################", kWidth - filled, "",
                       static_cast<unsigned long long>(done),
                       static_cast<unsigned long long>(total_),
                       static_cast<unsigned long long>(violations));
    (void)std::fflush(stderr);
  }
  void finish() {
    if (shown_) {
      (void)std::fputs("\r\033[K", stderr);
      (void)std::fflush(stderr);
    }
  }

 private:
  uint64_t total_;
  bool shown_;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace

int runSweep(const Options& options, const std::string& house) {
  const uint64_t count = *options.seeds;
  // Never more workers than seeds, so each has at least one to run.
  const unsigned jobs = static_cast<unsigned>(
      std::min<uint64_t>(count, options.jobs != 0 ? options.jobs : availableCpus()));
  const auto started = std::chrono::steady_clock::now();
  std::cout.flush();
  (void)std::fflush(nullptr);

  // The parent's side of one worker. `fd` is -1 once its pipe has ended, and `pending` holds bytes
  // that do not yet make a whole message.
  struct Worker {
    pid_t pid = -1;
    int fd = -1;
    std::string pending;
  };
  std::vector<Worker> workers(jobs);
  for (unsigned w = 0; w < jobs; ++w) {
    int fds[2];
    if (pipe(fds) != 0) {
      std::perror("phus-sim: pipe");
      return 1;
    }
    const pid_t pid = fork();
    if (pid < 0) {
      std::perror("phus-sim: fork");
      return 1;
    }
    if (pid == 0) {
      close(fds[0]);
      // The child inherits the read ends of the workers before it. Kept open, they would stop
      // those workers' writes from failing if the parent died.
      for (unsigned other = 0; other < w; ++other) {
        close(workers[other].fd);
      }
      workerMain(fds[1], options.first, count, w, jobs, options.hours);
    }
    // The parent must drop its copy of the write end, and before the next fork copies it too:
    // read() reports the end only when no write end is left, and the loop below waits for that.
    close(fds[1]);
    workers[w] = {pid, fds[0], {}};
  }

  Totals totals;
  Progress progress(count, isatty(STDERR_FILENO) == 1);
  size_t open = workers.size();
  std::vector<pollfd> polls;
  char chunk[64 * 1024];
  while (open > 0) {
    polls.clear();
    // Finished workers stay in the list so that polls[w] belongs to workers[w]; poll() skips a
    // negative descriptor and sets its `revents` to 0.
    for (const Worker& worker : workers) {
      polls.push_back(
          {worker.fd, worker.fd >= 0 ? static_cast<short>(POLLIN) : static_cast<short>(0), 0});
    }
    if (poll(polls.data(), polls.size(), -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      std::perror("phus-sim: poll");
      return 1;
    }
    for (size_t w = 0; w < workers.size(); ++w) {
      Worker& worker = workers[w];
      // Any event counts, not only POLLIN: a worker that has gone may show as a hang-up alone, and
      // the read then finds the end.
      if (worker.fd < 0 || polls[w].revents == 0) {
        continue;
      }
      const ssize_t n = read(worker.fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        close(worker.fd);
        worker.fd = -1;
        --open;
        continue;
      }
      worker.pending.append(chunk, static_cast<size_t>(n));
      // One chunk can hold several messages or only part of one, so all whole ones are taken and
      // the rest waits for the next read.
      for (;;) {
        uint64_t size = 0;
        if (worker.pending.size() < sizeof size) {
          break;
        }
        std::memcpy(&size, worker.pending.data(), sizeof size);
        // Compared by subtraction because sizeof size + size could wrap; the test above makes sure
        // that the 8 bytes are there. With 100 bytes pending, a payload of 92 is whole and one of
        // 93 is not.
        if (worker.pending.size() - sizeof size < size) {
          break;
        }
        // The view points into `pending`, so the outcome has to be read out before the erase.
        totals.add(deserialise(std::string_view(worker.pending).substr(sizeof size, size)));
        worker.pending.erase(0, sizeof size + size);
      }
      progress.update(totals.runs, totals.violations);
    }
  }
  bool workersFailed = false;
  for (const Worker& worker : workers) {
    // Waited for only after every pipe has ended: a worker blocked on a full pipe would never exit
    // if the parent stopped reading to wait for it.
    const int status = waitForChild(worker.pid);
    workersFailed |= !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  }
  progress.finish();
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  printSummary(std::cout, totals, options, house, options.first, jobs, wall);
  // The summary above is printed even so, for the runs that did arrive. Counting them also catches
  // outcomes that are absent although every worker exited with 0.
  if (workersFailed || totals.runs != count) {
    std::cout << "phus-sim: a worker ended early; " << totals.runs << " of " << count
              << " runs were checked\n";
    return 1;
  }
  return totals.violations == 0 ? 0 : 1;
}

}  // namespace sim
