// --why: the run's choices that are not the plainest, in words, after its
// summary: up to its first violation when it has one, since only those can
// have shaped it (see Outputs.h, ChoiceWords.h).
#include <iostream>
#include <memory>
#include <ostream>

#include "sim/app/ChoiceWords.h"
#include "sim/app/Outputs.h"

namespace sim {
namespace {

class WhyOutput : public RunOutput {
 public:
  explicit WhyOutput(bool besideLog) : out_(besideLog ? std::cerr : std::cout) {}

  OutputNeeds needs() const override { return {.phases = true, .choices = true}; }
  void watch(RunWatcher& watcher) override { watcher.passTo(&teller_); }
  int finish(const FinishedRun& run) override {
    const logcheck::CheckReport& report = run.checked.report;
    const size_t line = report.violations.empty() ? 0 : report.violations.front().line;
    // A violation is seen with the line that completes it at the latest.
    const std::vector<ToldChoice> told = teller_.told(line == 0 ? 0 : line + 1);
    out_ << told.size() << (told.size() == 1 ? " choice" : " choices") << " not the plainest"
         << (line == 0 ? "" : " up to line " + std::to_string(line)) << ":\n";
    for (const ToldChoice& choice : told) {
      out_ << "  " << tellChoice(choice, report.stats) << "\n";
    }
    return kExitClean;
  }

 private:
  std::ostream& out_;
  ChoiceTeller teller_;
};

}  // namespace

std::unique_ptr<RunOutput> makeWhyOutput(bool besideLog) {
  return std::make_unique<WhyOutput>(besideLog);
}

}  // namespace sim
