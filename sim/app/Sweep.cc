// The sweep: its seeds shared out to the workers, the outcomes summed up as
// they arrive, the progress bar, and the summary at the end.
#include "sim/app/Sweep.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <utility>

#include "sim/app/Cli.h"
#include "sim/app/ExitStatus.h"
#include "sim/app/Outcome.h"
#include "sim/app/Reports.h"
#include "sim/app/Summary.h"
#include "sim/app/Watch.h"
#include "sim/host/Host.h"

namespace sim {
namespace {

// The progress bar on standard error, when it is a terminal.
class Progress {
 public:
  Progress(uint64_t total, bool shown) : total_(total), shown_(shown) {}
  void update(uint64_t done, uint64_t violations) {
    if (!shown_) {
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (done != total_ && now - last_ < std::chrono::milliseconds(100)) {
      return;
    }
    last_ = now;
    constexpr int kWidth = 40;
    const int filled = static_cast<int>(kWidth * done / std::max<uint64_t>(1, total_));
    const int written =
        std::fprintf(stderr, "\r[%.*s%*s] %llu/%llu runs, %llu violations", filled,
                     "########################################", kWidth - filled, "",
                     static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_),
                     static_cast<unsigned long long>(violations));
    width_ = std::max(width_, written - 1);
    (void)std::fflush(stderr);
  }
  // Blanks the bar out with spaces rather than an escape sequence, which a
  // Windows console would show as text.
  void finish() {
    if (shown_ && width_ > 0) {
      (void)std::fprintf(stderr, "\r%*s\r", width_, "");
      (void)std::fflush(stderr);
    }
  }

 private:
  uint64_t total_;
  bool shown_;
  int width_ = 0;  // the widest bar written, without its carriage return
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace

int runSweep(const RunRequest& request, unsigned jobsAsked,
             const std::vector<std::string>& reports) {
  const uint64_t count = request.seeds;
  const unsigned cpus = availableCpus();
  const unsigned most = cpus * kJobsPerCpu;
  if (jobsAsked > most) {
    std::cerr << "phus-sim: --jobs " << jobsAsked << " is more than " << kJobsPerCpu
              << " for each CPU this process may use (" << cpus << "); " << most << " are used\n";
  }
  const unsigned jobs = static_cast<unsigned>(
      std::min<uint64_t>(count, jobsAsked != 0 ? std::min(jobsAsked, most) : cpus));
  const auto started = std::chrono::steady_clock::now();
  Totals totals;
  Progress progress(count, isTerminal(2));
  // Worker w takes every jobs-th seed from the w-th, each from a pool made
  // while the worker is small, and sends what each came to.
  const auto work = [&](unsigned w, const WorkerSend& send) {
    RunPool pool(runProgram);
    for (uint64_t i = w; i < count; i += jobs) {
      const SeedOutcome outcome = outcomeOf(checkRun(request, request.firstSeed + i, pool));
      if (!send(encodeOutcome(outcome), {outcome.seed, outcome.violations, outcome.failedRun})) {
        return;
      }
    }
  };
  const bool workersDone = runWorkers(jobs, work, [&](std::string_view message) {
    totals.add(decodeOutcome(message));
    progress.update(totals.runs, totals.violations);
  });
  progress.finish();
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  printSummary(std::cout, totals, request, SweepTime{jobs, wall});
  int status = totals.failedRuns > 0    ? kExitRunFailed
               : totals.violations == 0 ? kExitClean
                                        : kExitViolation;
  if (!workersDone || totals.runs != count) {
    std::cout << "phus-sim: a worker ended early; " << totals.runs << " of " << count
              << " runs were checked\n";
    status = kExitRunFailed;
  }
  // A sweep that did not finish has no row: a table must not show a part of
  // the seeds as the whole.
  if (!reports.empty() && totals.runs == count) {
    status = std::max(status, writeReports(reports, {rowOf(totals, request)}));
  }
  return status;
}

}  // namespace sim
