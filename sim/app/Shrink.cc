// phus-sim --shrink: the run to begin from (a seed, a run given, or the first
// violating runs of a search), the candidates made from the best run so far,
// judged in parallel, and the report (see Shrink.h).
#include "sim/app/Shrink.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "sim/app/ChoiceWords.h"
#include "sim/app/ExitStatus.h"
#include "sim/app/ShrinkJudge.h"
#include "sim/app/Violations.h"
#include "sim/app/Watch.h"
#include "sim/host/Host.h"
#include "sim/run/HouseFaults.h"
#include "sim/run/ProgramMachine.h"

namespace sim {
namespace {

// Seeds of the search looked at before the best of them is shrunk: enough
// that one whose fault comes early is among them, few enough to take a
// fraction of a second.
constexpr uint64_t kLeastSearched = 300;
constexpr uint64_t kSearchedByDefault = 1000;
// The shrunk run goes on this long after its first violation before the stop
// is typed, so that its page shows what followed the fault as well.
constexpr uint64_t kAfterViolationMs = 10000;
// Candidates in a row that begin as the best run and go on as the search
// makes them, without a better one among them, before the shrink turns to
// editing the best run's choices one by one.
constexpr size_t kResampled = 3000;
constexpr size_t kFinestEdit = 64;
// Candidates made and judged together. The same for any number of jobs, so
// that which candidate wins, and so the shrunk run, does not depend on it.
constexpr size_t kBatch = 8;

// Makes the best run so far better: first by runs that begin as it does and
// go on as the search makes them, until that finds nothing; then by taking
// blocks of its choices out or making them 0; and by the first way again if
// that moved the line.
class Shrinker {
 public:
  Shrinker(ShrinkPools& pools, RunConfig base, ShrinkVerdict start)
      : pools_(pools), base_(std::move(base)), best_(std::move(start)) {
    base_.choiceOrigin = RunConfig::ChoiceOrigin::kGiven;
    base_.keepChoices = true;
  }

  void run() {
    while (resample()) {
    }
    for (;;) {
      const size_t line = best_.line;
      edit();
      if (best_.line == line) {
        break;
      }
      while (resample()) {
      }
    }
    // At the line found, a thread's overshoots gathered into one late
    // sleep, then each choice that is not the plainest back at plain alone:
    // those that stay are the ones that shape the run up to its fault.
    pass(Edit::kGather, 1);
    pass(Edit::kZero, 1);
  }

  const ShrinkVerdict& best() const { return best_; }

 private:
  enum class Edit : uint8_t { kDelete, kZero, kGather };

  // One round of edits of the best run's choices.
  void edit() {
    for (const Edit edit : {Edit::kDelete, Edit::kZero}) {
      // Blocks of a half down to a kFinestEdit-th of the run: finer edits
      // would cost a run per choice for what seldom moves the line.
      const size_t finest = std::max<size_t>(1, best_.needed.size() / kFinestEdit);
      for (size_t size = std::max<size_t>(1, best_.needed.size() / 2);; size /= 2) {
        pass(edit, std::max(size, finest));
        if (size <= finest) {
          break;
        }
      }
    }
  }

  // The candidate that `edit` makes of the best run at [at, at + size); false
  // when it would change nothing.
  bool make(Edit edit, size_t at, size_t size, std::vector<Choice>* out) const {
    const std::vector<Choice>& v = best_.needed;
    const size_t to = std::min(v.size(), at + size);
    switch (edit) {
      case Edit::kDelete:
        out->assign(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(at));
        out->insert(out->end(), v.begin() + static_cast<std::ptrdiff_t>(to), v.end());
        return true;
      case Edit::kZero:
        if (std::all_of(v.begin() + static_cast<std::ptrdiff_t>(at),
                        v.begin() + static_cast<std::ptrdiff_t>(to),
                        [](const Choice& c) { return c.value == 0; })) {
          return false;
        }
        *out = v;
        std::for_each(out->begin() + static_cast<std::ptrdiff_t>(at),
                      out->begin() + static_cast<std::ptrdiff_t>(to),
                      [](Choice& c) { c.value = 0; });
        return true;
      case Edit::kGather:
        return gather(at, out);
    }
    return false;
  }

  // A thread that polls, its sleeps overshooting by a millisecond or two
  // each, or that is preempted again and again, comes to the moment of the
  // fault by the sum of those delays: the same sum as one late sleep, at the
  // first of them, is one choice where there were many. Gathers the thread's
  // choices of the kind at `at`, from there on.
  bool gather(size_t at, std::vector<Choice>* out) const {
    const std::vector<Choice>& v = best_.needed;
    if (at >= v.size() || v[at].value == 0 || v[at].known == 0 ||
        (v[at].kind != ChoiceKind::kSleepJitter && v[at].kind != ChoiceKind::kPreempt)) {
      return false;
    }
    const uint32_t thread = v[at].thread;
    const ChoiceKind kind = v[at].kind;
    size_t late = v.size();
    uint64_t sum = 0;
    *out = v;
    for (size_t i = at; i < v.size(); ++i) {
      Choice& c = (*out)[i];
      if (c.thread != thread || c.known == 0) {
        continue;
      }
      if (c.kind == kind) {
        sum += c.value;
        c.value = 0;
      } else if (c.kind == ChoiceKind::kLateSleep && late == v.size()) {
        late = i;
      }
    }
    if (late == v.size()) {
      return false;
    }
    (*out)[late].value =
        static_cast<uint32_t>(std::min<uint64_t>(UINT32_MAX, (*out)[late].value + sum));
    return true;
  }

  // Keeps the beginning of the best run, up to a point drawn anew for each
  // candidate, and lets the search's strategy make the rest: runs that share
  // the best one's state at that point and go on differently from there.
  // Until kResampled candidates in a row have found nothing better; true
  // when one did.
  bool resample() {
    bool improved = false;
    const size_t batch = kBatch;
    for (size_t tried = 0; tried < kResampled;) {
      std::vector<RunConfig> configs;
      for (size_t i = 0; i < batch; ++i) {
        RunConfig config = base_;
        const auto cut = static_cast<std::ptrdiff_t>(cuts_.draw(best_.needed.size() + 1));
        config.choices.assign(best_.needed.begin(), best_.needed.begin() + cut);
        config.searchAfterGiven = ++continuations_;
        configs.push_back(std::move(config));
      }
      // Only an earlier line counts here, so a candidate may stop before it.
      std::vector<ShrinkVerdict> verdicts =
          pools_.judgeAll(configs, std::max<size_t>(1, best_.line - 1));
      tried += verdicts.size();
      for (ShrinkVerdict& verdict : verdicts) {
        if (verdict.line < best_.line && shrinksBelow(verdict, best_)) {
          best_ = std::move(verdict);
          improved = true;
          tried = 0;
        }
      }
    }
    return improved;
  }

  // Tries `edit` at every position, a batch at a time; after a better run it
  // goes on from where that one was made. True when it found one.
  bool pass(Edit edit, size_t size) {
    bool improved = false;
    const size_t batch = kBatch;
    size_t at = 0;
    while (at < best_.needed.size()) {
      std::vector<RunConfig> configs;
      std::vector<size_t> positions;
      size_t next = at;
      for (; next < best_.needed.size() && configs.size() < batch; next += size) {
        RunConfig config = base_;
        if (make(edit, next, size, &config.choices)) {
          configs.push_back(std::move(config));
          positions.push_back(next);
        }
      }
      if (configs.empty()) {
        break;
      }
      std::vector<ShrinkVerdict> verdicts = pools_.judgeAll(configs, best_.line);
      size_t chosen = verdicts.size();
      for (size_t i = 0; i < verdicts.size(); ++i) {
        if (shrinksBelow(verdicts[i], chosen == verdicts.size() ? best_ : verdicts[chosen])) {
          chosen = i;
        }
      }
      if (chosen == verdicts.size()) {
        at = next;
        continue;
      }
      best_ = std::move(verdicts[chosen]);
      improved = true;
      at = positions[chosen];
    }
    return improved;
  }

  ShrinkPools& pools_;
  RunConfig base_;
  ShrinkVerdict best_;
  SeededChoices cuts_{1};
  uint64_t continuations_ = 0;
};

struct Start {
  RunConfig config;
  ShrinkVerdict verdict;
  std::string origin;  // "seed 12 of the search"
  uint64_t runs = 0;
  uint64_t choices = 0;  // made by the runs looked at to find it
};

// The run to begin from: the one that the options name, or the earliest
// violation among the first violating runs of a search.
Start findStart(const Options& options, const RunRequest& request, ShrinkPools& pools) {
  Start start;
  if (options.seed) {
    start.config = configFor(request, *options.seed);
    start.config.keepChoices = true;
    start.verdict = pools.judgeAll({start.config}, kNoLineLimit).front();
    start.origin = options.choiceRun ? "the run given" : "seed " + std::to_string(*options.seed);
    if (options.search) {
      start.origin += " of the search";
    }
    start.runs = 1;
    start.choices = start.verdict.needed.size();
    return start;
  }
  RunRequest searching = request;
  searching.search = request.search || !options.seeds;
  // Asked for nothing but a shrink, the search leaves rand() free: the
  // pauses of the program's whole range are choices then, and the short runs
  // that break a house are many more.
  const bool freeRandom = request.freeRandom || !options.seeds;
  const uint64_t count = options.seeds ? *options.seeds : kSearchedByDefault;
  const size_t batch = kBatch * 2;
  uint64_t seed = options.first;
  size_t limit = kNoLineLimit;
  while (start.runs < count && (!start.verdict.violated || start.runs < kLeastSearched)) {
    std::vector<RunConfig> configs;
    for (; configs.size() < batch && start.runs + configs.size() < count; ++seed) {
      configs.push_back(configFor(searching, seed));
      configs.back().keepChoices = true;
      configs.back().freeRandom = freeRandom;
    }
    std::vector<ShrinkVerdict> verdicts = pools.judgeAll(configs, limit);
    for (size_t i = 0; i < verdicts.size(); ++i) {
      if (verdicts[i].failedRun) {
        // A run the system would not carry out checked nothing: the search
        // cannot say that the house is clean.
        start.verdict = std::move(verdicts[i]);
        start.config = configs[i];
        start.origin = "a run of the search";
        return start;
      }
      start.choices += verdicts[i].needed.size();
      if (verdicts[i].violated &&
          (!start.verdict.violated || verdicts[i].line < start.verdict.line)) {
        start.verdict = std::move(verdicts[i]);
        start.config = configs[i];
        limit = start.verdict.line;
      }
    }
    start.runs += configs.size();
    if (start.verdict.busyLoop) {
      // Each further run would likely spin as long: this one is shown as it is.
      break;
    }
  }
  if (start.verdict.violated) {
    start.origin = "seed " + std::to_string(start.config.seed);
    start.origin += searching.search ? " of the search" : "";
  }
  return start;
}

// The shortest whole hundredths of an hour that still show the violation at
// `verdict.line`, with some time after it; the hours asked for if none is
// shorter.
double hoursFor(const RunRequest& request, const RunConfig& run, const ShrinkVerdict& verdict,
                ShrinkPools& pools) {
  const double stopMs = static_cast<double>(verdict.timeMs + kAfterViolationMs);
  const double hours = std::ceil(stopMs / 36000.0) / 100.0;
  if (hours >= request.hours) {
    return request.hours;
  }
  RunConfig shorter = programConfig(run.seed, hours);
  shorter.choiceOrigin = RunConfig::ChoiceOrigin::kGiven;
  shorter.choices = verdict.needed;
  shorter.freeRandom = run.freeRandom;
  shorter.keepChoices = true;
  const ShrinkVerdict check = pools.judgeAll({shorter}, kNoLineLimit).front();
  return check.violated && check.line == verdict.line ? hours : request.hours;
}

// The shrunk run's choices that are not the plainest, each with whether the
// fault needs it: whether the run with that one choice back at plain still
// breaks the house by the same line.
struct Explained {
  std::string story;
  std::vector<std::string> told;
  std::vector<bool> needed;
};

Explained explain(const RunConfig& start, const ShrinkVerdict& best, ShrinkPools& pools) {
  RunConfig run = start;
  run.choiceOrigin = RunConfig::ChoiceOrigin::kGiven;
  run.choices = best.needed;
  run.keepChoices = true;
  run.tracePhases = true;
  run.lineLimit = best.line + 1;
  RunWatcher watcher(run.seed, false);
  ChoiceTeller teller;
  watcher.passTo(&teller);
  const RunEnd end = pools.runInto(run, watcher);
  const CheckedRun checked = watcher.finish(end);
  Explained explained;
  if (!checked.report.violations.empty()) {
    explained.story = describeStory(checked.report.violations.front(), "    ");
  }
  // Every choice of the replay word that is not 0, in its order, told where
  // the run made it.
  std::vector<ToldChoice> told = teller.told();
  std::vector<RunConfig> plainer;
  size_t next = 0;
  for (size_t i = 0; i < best.needed.size(); ++i) {
    if (best.needed[i].value == 0) {
      continue;
    }
    while (next < told.size() && told[next].index < i) {
      ++next;
    }
    ToldChoice choice;
    if (next < told.size() && told[next].index == i) {
      choice = told[next];
    } else {
      choice.index = i;
      choice.choice = best.needed[i];
    }
    explained.told.push_back(tellChoice(choice, checked.report.stats));
    RunConfig config = start;
    config.choiceOrigin = RunConfig::ChoiceOrigin::kGiven;
    config.choices = best.needed;
    config.choices[i].value = 0;
    plainer.push_back(std::move(config));
  }
  for (const ShrinkVerdict& verdict : pools.judgeAll(plainer, best.line)) {
    explained.needed.push_back(!verdict.violated || verdict.line > best.line);
  }
  return explained;
}

std::string secondsText(double seconds) {
  char text[32];
  (void)std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

}  // namespace

int runShrink(const Options& options, const RunRequest& request) {
  const auto started = std::chrono::steady_clock::now();
  const unsigned cpus = availableCpus();
  const unsigned jobs = options.jobs != 0 ? std::min(options.jobs, cpus * kJobsPerCpu) : cpus;
  ShrinkPools pools(jobs);
  const Start start = findStart(options, request, pools);
  if (start.verdict.failedRun) {
    std::cerr << "phus-sim: " << (options.seed ? "the run to shrink" : start.origin)
              << " could not be carried out\n";
    return kExitRunFailed;
  }
  if (!start.verdict.violated) {
    std::cout << "phus-sim: no violation to shrink in " << start.runs
              << (start.runs == 1 ? " run" : " runs") << " of the house " << request.house.name()
              << " (" << start.choices << " choices made)\n";
    return kExitClean;
  }
  if (start.verdict.busyLoop) {
    RunRequest replay = request;
    if (start.config.choiceOrigin != RunConfig::ChoiceOrigin::kGiven) {
      replay.choiceRun.reset();
      replay.search = start.config.choiceOrigin == RunConfig::ChoiceOrigin::kSearch;
      replay.freeRandom = start.config.freeRandom;
    }
    std::cout << "phus-sim: " << start.origin << " broke the house at line " << start.verdict.line
              << "; not shrunk: each run tried would spin for the watchdog's "
              << spanText(kProgramBusyLoopMs) << "\n"
              << "  " << start.verdict.what << "\n"
              << "  replay: " << replay.replayCommand(start.config.seed) << "\n";
    return kExitViolation;
  }
  Shrinker shrinker(pools, start.config, start.verdict);
  shrinker.run();
  const ShrinkVerdict& best = shrinker.best();
  const double hours = hoursFor(request, start.config, best, pools);
  const Explained explained = explain(start.config, best, pools);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  RunRequest replay = request;
  replay.search = false;
  replay.freeRandom = false;
  replay.hours = hours;
  replay.choiceRun = ChoiceRun{start.config.seed, start.config.freeRandom, best.needed};
  std::string page = replay.replayCommand(start.config.seed);
  page.resize(page.size() - std::string(" --log --threads").size());
  std::cout << "phus-sim: " << start.origin << " first broke the house at line "
            << start.verdict.line << "; shrunk to line " << best.line << " in " << pools.ran()
            << " runs, " << secondsText(wall) << " on " << pools.jobsRun()
            << (pools.jobsRun() == 1 ? " job" : " jobs") << "\n"
            << "  " << best.what << "\n"
            << explained.story << "  " << best.needed.size()
            << " choices, made by the run up to that line; " << explained.told.size()
            << " of them not the plainest (* the fault needs it: its plainest value alone makes "
               "the violation go away):\n";
  for (size_t i = 0; i < explained.told.size(); ++i) {
    std::cout << "    " << (explained.needed[i] ? "* " : "  ") << explained.told[i] << "\n";
  }
  std::cout << "  replay: " << replay.replayCommand(start.config.seed) << "\n"
            << "  page:   " << page << " --html shrunk.html --why\n"
            << "  (open shrunk.html#line=" << best.line << ": it opens at the violation)\n";
  return kExitViolation;
}

}  // namespace sim
