// The judging of phus-sim --shrink's candidates (ShrinkJudge.h): each checked
// as its log arrives, and the pools that run them in parallel.
#include "sim/app/ShrinkJudge.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "checker/PieceStream.h"
#include "driver/Driver.h"
#include "sim/app/Violations.h"
#include "sim/app/Watch.h"
#include "sim/host/Host.h"
#include "sim/run/Analysis.h"
#include "sim/run/HouseFaults.h"

namespace sim {
namespace {

logcheck::CheckOptions checkOptions() {
  logcheck::CheckOptions options = programCheckOptions(RunEnd{});
  options.pladser = kPladser;
  return options;
}

// Checks a candidate as it arrives and notes, at each line's end, how many
// choices the run had made.
class Judge : public RunSink {
 public:
  explicit Judge(size_t lineLimit) : limit_(lineLimit), checker_(checkOptions()) {}

  void piece(int writer, uint64_t timeMs, std::string_view text) override {
    checker_.add(writer, text);
    for (const char c : text) {
      if (c == '\n') {
        choicesAtLine_.push_back(values_.size());
        timeAtLine_.push_back(timeMs);
      }
    }
  }
  void choices(const Choice* made, size_t count) override {
    values_.insert(values_.end(), made, made + count);
  }
  void end(EndReason /*reason*/, int /*exitCode*/, uint64_t /*timeMs*/) override {}
  bool stopped() const override { return choicesAtLine_.size() > limit_; }
  bool cutShort() const { return choicesAtLine_.size() >= limit_; }

  ShrinkVerdict finish(const RunEnd& end) {
    ShrinkVerdict verdict;
    // A run cut at its line limit ends without its end record.
    verdict.failedRun = runFailed(end) && !cutShort();
    logcheck::CheckReport report = checker_.finish(false);
    // What the simulator saw the house do wrong ends the run, so it comes
    // after every violation of the log; the house's own print may come
    // before them.
    if (!end.ownOutput.empty()) {
      report.violations.push_back(
          ownOutputViolation(end.ownOutputBy, end.ownOutput, report.stats, checker_.bytes()));
    }
    if (end.fault) {
      report.violations.push_back(
          faultViolation(*end.fault, report.stats, end.exitCode, checker_.bytes()));
    }
    std::stable_sort(
        report.violations.begin(), report.violations.end(),
        [](const logcheck::Violation& a, const logcheck::Violation& b) { return a.line < b.line; });
    if (verdict.failedRun || report.violations.empty()) {
      verdict.needed = std::move(values_);
      return verdict;
    }
    const logcheck::Violation& first = report.violations.front();
    verdict.busyLoop = first.kind == faultKindName(FaultKind::kBusyLoop);
    verdict.violated = true;
    verdict.line = first.line;
    verdict.what = describeViolation(first, report.stats);
    // A violation is judged when the piece that shows it comes, at the latest
    // with the next line: the choices up to that line's end shaped it.
    const size_t through = first.line;  // the index of line first.line + 1
    size_t needed = values_.size();
    if (through < choicesAtLine_.size()) {
      needed = choicesAtLine_[through];
    }
    if (first.line >= 1 && first.line <= timeAtLine_.size()) {
      verdict.timeMs = timeAtLine_[first.line - 1];
    }
    values_.resize(needed);
    verdict.needed = std::move(values_);
    return verdict;
  }

 private:
  size_t limit_;
  logcheck::PieceStream checker_;
  std::vector<Choice> values_;
  std::vector<size_t> choicesAtLine_;
  std::vector<uint64_t> timeAtLine_;
};

}  // namespace

ShrinkVerdict judgeRun(RunPool& pool, RunConfig config, size_t lineLimit) {
  config.keepChoices = true;
  if (lineLimit != kNoLineLimit) {
    config.lineLimit = lineLimit;
  }
  Judge judge(lineLimit);
  const RunEnd end = pool.run(config, judge);
  return judge.finish(end);
}

bool shrinksBelow(const ShrinkVerdict& a, const ShrinkVerdict& b) {
  if (!a.violated || a.failedRun) {
    return false;
  }
  if (!b.violated || a.line != b.line) {
    return !b.violated || a.line < b.line;
  }
  if (a.needed.size() != b.needed.size()) {
    return a.needed.size() < b.needed.size();
  }
  return a.needed < b.needed;
}

ShrinkPools::ShrinkPools(unsigned jobs) {
  // Every pool made here, before any thread: each forks its zygote from
  // this process while it is small and single-threaded.
  for (unsigned j = 0; j < jobs; ++j) {
    runs_.push_back(std::make_unique<RunPool>(runProgram));
  }
}

ShrinkPools::~ShrinkPools() {
  while (!runs_.empty()) {
    runs_.pop_back();
  }
}

size_t ShrinkPools::jobsRun() const { return threadsCanBeMade() ? runs_.size() : 1; }

std::vector<ShrinkVerdict> ShrinkPools::judgeAll(const std::vector<RunConfig>& configs,
                                                 size_t lineLimit) {
  std::vector<ShrinkVerdict> verdicts(configs.size());
  std::atomic<size_t> next{0};
  const auto work = [&](RunPool& runs) {
    for (size_t i = next++; i < configs.size(); i = next++) {
      verdicts[i] = judgeRun(runs, configs[i], lineLimit);
    }
  };
  std::vector<std::thread> threads;
  std::optional<std::system_error> refused;
  // Where no thread can be made (the browser's build), the candidates are
  // judged here one after another, with the same verdicts: each is judged
  // alone, and the batches stay as large as the jobs asked for.
  for (size_t j = 1; j < runs_.size() && j < configs.size() && threadsCanBeMade(); ++j) {
    try {
      threads.emplace_back(work, std::ref(*runs_[j]));
    } catch (const std::system_error& error) {
      refused = error;  // the threads started must still be joined
      break;
    }
  }
  work(*runs_[0]);
  for (std::thread& thread : threads) {
    thread.join();
  }
  if (refused) {
    throw *refused;  // simMain() says why
  }
  ran_ += configs.size();
  return verdicts;
}

}  // namespace sim
