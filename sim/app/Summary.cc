// The summary of one run or a sweep: totals, hours, replay lines and the
// table of car threads.
#include "sim/app/Summary.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace sim {
namespace {

// Formats with a fixed number of decimals, so fixed(12.345, 1) gives "12.3". snprintf cuts longer
// text to the 64 bytes and still terminates it.
std::string fixed(double value, int decimals) {
  char text[64];
  (void)std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace

// Takes the outcome by value so that a violating one can be moved into `failed` without a copy.
// The sums are therefore taken first, since the outcome must not be read after the move.
void Totals::add(SeedOutcome outcome) {
  ++runs;
  lines += outcome.lines;
  violations += outcome.violations;
  failedRuns += outcome.failedRun ? 1 : 0;
  timesFull += outcome.timesFull;
  timesEmpty += outcome.timesEmpty;
  fullMs += outcome.fullMs;
  emptyMs += outcome.emptyMs;
  durationMs += outcome.durationMs;
  for (const auto& [name, t] : outcome.cars) {
    // operator[] starts a car thread at zero the first time its name turns up, so runs need not
    // have the same threads.
    cars[name] += t;
  }
  if (outcome.violations > 0) {
    // The per-car figures are already in the totals, so a kept outcome drops them and a sweep with
    // many violating runs holds less memory.
    outcome.cars.clear();
    failed.push_back(std::move(outcome));
  }
}

namespace {

// The first runs with violations, by seed, each with the command that
// replays it.
void printFailedRuns(std::ostream& out, Totals& totals, const RunRequest& request) {
  if (totals.failed.empty()) {
    return;
  }
  // A sweep adds outcomes in the order the workers deliver them, so the seeds must be sorted
  // before the first ones can be picked. The sort is in place, which is why the totals are not
  // const here.
  std::sort(totals.failed.begin(), totals.failed.end(),
            [](const SeedOutcome& a, const SeedOutcome& b) { return a.seed < b.seed; });
  // Caps the list: with 25 violating runs the heading says 20 and 20 are printed, while the
  // "violations" line above still counts all 25.
  constexpr size_t kShown = 20;
  out << "runs with violations (first " << std::min(kShown, totals.failed.size()) << "):\n";
  for (size_t i = 0; i < std::min(kShown, totals.failed.size()); ++i) {
    const SeedOutcome& o = totals.failed[i];
    out << "  seed " << o.seed << ": " << o.violations
        << (o.violations == 1 ? " violation" : " violations") << ", first at " << o.firstViolation
        << "\n"
        << "    replay: " << request.replayCommand(o.seed) << "\n";
  }
}

}  // namespace

void printSummary(std::ostream& out, Totals& totals, const RunRequest& request,
                  const std::optional<SweepTime>& sweep) {
  const uint64_t firstSeed = request.firstSeed;
  // At least 1, so that the per-run averages never divide by zero when no run was added.
  const double runs = std::max<double>(1.0, static_cast<double>(totals.runs));
  // A part of the simulated time over all runs, in percent: 900 ms of 3600 ms gives "25.0%". A
  // total duration of zero gives "0.0%" instead of a division by zero.
  const auto share = [&](uint64_t part) {
    return totals.durationMs == 0
               ? std::string("0.0%")
               : fixed(100.0 * static_cast<double>(part) / static_cast<double>(totals.durationMs),
                       1) +
                     "%";
  };
  // Milliseconds in, seconds per occurrence out: 90000 ms over 4 times gives "22.5 s". A count of
  // zero gives "-", as there is nothing to average.
  const auto mean = [](uint64_t ms, uint64_t count) {
    return count == 0
               ? std::string("-")
               : fixed(static_cast<double>(ms) / 1000.0 / static_cast<double>(count), 1) + " s";
  };
  out << "phus-sim: " << totals.runs << (totals.runs == 1 ? " run" : " runs") << " of "
      << hoursText(request.hours) << " h, seed" << (totals.runs == 1 ? " " : "s ") << firstSeed;
  if (totals.runs > 1) {
    // The last seed is included in the range: 3 runs from seed 5 print as 5..7.
    out << ".." << firstSeed + totals.runs - 1;
  }
  out << ", house: " << request.house.name() << request.choiceWords();
  if (sweep) {
    out << ", " << sweep->jobs << (sweep->jobs == 1 ? " job, " : " jobs, ")
        << fixed(sweep->wallSeconds, 1) << " s";
  }
  out << "\n"
      << "lines checked  " << totals.lines << "\n"
      << "violations     " << totals.violations;
  if (!totals.failed.empty()) {
    out << " in " << totals.failed.size() << (totals.failed.size() == 1 ? " run" : " runs");
  }
  out << "\n"
      << "house full     " << totals.timesFull << " times ("
      << fixed(static_cast<double>(totals.timesFull) / runs, 1) << " per run), "
      << share(totals.fullMs) << " of the time, " << mean(totals.fullMs, totals.timesFull)
      << " each on average\n"
      << "house empty    " << totals.timesEmpty << " times ("
      << fixed(static_cast<double>(totals.timesEmpty) / runs, 1) << " per run), "
      << share(totals.emptyMs) << " of the time\n"
      << "car thread     operations   waited    share   mean wait   cut short\n";
  for (const auto& [name, t] : totals.cars) {
    // The temporary strings behind the c_str() calls live until the whole snprintf statement ends,
    // so they must stay inside it. The share counts only completed waits, but the mean also
    // divides by those cut short: 6000 ms over 3 waited and 1 cut short gives "1.5 s".
    char line[160];
    (void)std::snprintf(
        line, sizeof line, "  %-10s %12llu %8llu %7s%% %11s %11llu\n", name.c_str(),
        static_cast<unsigned long long>(t.operations), static_cast<unsigned long long>(t.waited),
        t.operations == 0
            ? "-"
            : fixed(100.0 * static_cast<double>(t.waited) / static_cast<double>(t.operations), 1)
                  .c_str(),
        mean(t.waitMs, t.waited + t.cutShort).c_str(), static_cast<unsigned long long>(t.cutShort));
    out << line;
  }
  printFailedRuns(out, totals, request);
}

}  // namespace sim
