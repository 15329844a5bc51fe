// The summary of one run or a sweep: totals, hours, replay lines and the
// table of car threads.
#include "sim/app/Summary.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "sim/host/Host.h"
#include "sim/run/Analysis.h"

namespace sim {
namespace {

std::string fixed(double value, int decimals) {
  char text[64];
  (void)std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace

std::string describeViolation(const logcheck::Violation& v, const logcheck::CheckStats& stats) {
  std::string text = "line " + std::to_string(v.line) + " (byte " + std::to_string(v.offset) + ")";
  if (!v.thread.empty()) {
    text += ", " + v.thread;
  } else if (v.writer >= 0) {
    text += ", " + carName(stats, v.writer);
  }
  return text + ": " + v.what;
}

std::string describeStory(const logcheck::Violation& v, const std::string& indent) {
  std::string text;
  for (const logcheck::StoryLine& s : v.story) {
    text += indent + "line " + std::to_string(s.line) + ": " + s.what + "\n";
  }
  return text;
}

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
    cars[name] += t;
  }
  if (outcome.violations > 0) {
    outcome.cars.clear();
    failed.push_back(std::move(outcome));
  }
}

std::string hoursText(double hours) {
  // The fewest decimals that read back as the same number, so that a replay
  // line runs the same hours and a short run is not shown as "0 h".
  std::string text;
  for (int decimals = 0; decimals <= 17; ++decimals) {
    text = fixed(hours, decimals);
    if (std::strtod(text.c_str(), nullptr) == hours) {
      break;
    }
  }
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') {
      text.pop_back();
    }
    if (text.back() == '.') {
      text.pop_back();
    }
  }
  return text;
}

std::string replayCommand(uint64_t seed, const Options& options) {
  std::string command = commandName() + " --seed " + std::to_string(seed);
  if (options.hours != 1.0) {
    command += " --hours " + hoursText(options.hours);
  }
  if (!options.broken.empty()) {
    command += " --broken " + options.broken;
  }
  if (!options.house.empty()) {
    command += " --house " + shellWord(options.house);
  }
  return command + " --log --threads";
}

namespace {

// The first runs with violations, by seed, each with the command that
// replays it.
void printFailedRuns(std::ostream& out, Totals& totals, const Options& options) {
  if (totals.failed.empty()) {
    return;
  }
  std::sort(totals.failed.begin(), totals.failed.end(),
            [](const SeedOutcome& a, const SeedOutcome& b) { return a.seed < b.seed; });
  constexpr size_t kShown = 20;
  out << "runs with violations (first " << std::min(kShown, totals.failed.size()) << "):\n";
  for (size_t i = 0; i < std::min(kShown, totals.failed.size()); ++i) {
    const SeedOutcome& o = totals.failed[i];
    out << "  seed " << o.seed << ": " << o.violations
        << (o.violations == 1 ? " violation" : " violations") << ", first at " << o.firstViolation
        << "\n"
        << "    replay: " << replayCommand(o.seed, options) << "\n";
  }
}

}  // namespace

void printSummary(std::ostream& out, Totals& totals, const Options& options,
                  const std::string& house, uint64_t firstSeed, unsigned jobs, double wallSeconds) {
  const double runs = std::max<double>(1.0, static_cast<double>(totals.runs));
  const auto share = [&](uint64_t part) {
    return totals.durationMs == 0
               ? std::string("0.0%")
               : fixed(100.0 * static_cast<double>(part) / static_cast<double>(totals.durationMs),
                       1) +
                     "%";
  };
  const auto mean = [](uint64_t ms, uint64_t count) {
    return count == 0
               ? std::string("-")
               : fixed(static_cast<double>(ms) / 1000.0 / static_cast<double>(count), 1) + " s";
  };
  out << "phus-sim: " << totals.runs << (totals.runs == 1 ? " run" : " runs") << " of "
      << hoursText(options.hours) << " h, seed" << (totals.runs == 1 ? " " : "s ") << firstSeed;
  if (totals.runs > 1) {
    out << ".." << firstSeed + totals.runs - 1;
  }
  out << ", house: " << (options.house.empty() ? house : options.house);
  if (jobs > 0) {
    out << ", " << jobs << (jobs == 1 ? " job, " : " jobs, ") << fixed(wallSeconds, 1) << " s";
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
  printFailedRuns(out, totals, options);
}

}  // namespace sim
