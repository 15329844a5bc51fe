// --html FILE: the page that steps through the run, drawn as the record
// arrives and kept encoded, a few bytes a line however long the run (see
// Outputs.h).
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "driver/Driver.h"
#include "sim/BrokenHouses.h"
#include "sim/app/ChoiceWords.h"
#include "sim/app/ExitStatus.h"
#include "sim/app/OutputFile.h"
#include "sim/app/Outputs.h"
#include "sim/app/Summary.h"
#include "sim/host/Host.h"
#include "sim/run/PageWriter.h"
#include "sim/run/Picture.h"

namespace sim {
namespace {

// At most this many choices marked on the lanes: a few screens of them.
constexpr size_t kMostMarkedChoices = 2000;

class HtmlOutput : public RunOutput {
 public:
  HtmlOutput(const std::string& name, bool choices) : page_(name), choices_(choices) {}

  // Only the page draws the threads' moves on the mutex.
  OutputNeeds needs() const override { return {.phases = true, .choices = choices_}; }
  bool open() override { return page_.open(); }
  void watch(RunWatcher& watcher) override {
    watcher.passTo(&picturer_);
    if (choices_) {
      watcher.passTo(&teller_);
    }
    watcher.passLinesTo([this](const logcheck::LineEvent& event) { picturer_.judged(event); });
  }
  int finish(const FinishedRun& run) override {
    picturer_.finish(run.checked.end.endTimeMs);
    if (choices_) {
      markChoices(run.checked.report);
    }
    writer_.write(page_.stream(), run.checked.report, run.checked.analysis, about(run), kPladser);
    const int status = page_.commit();
    if (status == kExitClean) {
      // Standard output may be the summary or the log: where the page went
      // is said apart from them.
      std::cerr << "phus-sim: wrote " << page_.name() << ", the page of seed " << run.seed
                << " (open it in a browser)\n";
    }
    return status;
  }
  std::string abandon() override {
    page_.discard();
    return page_.name();
  }

 private:
  HtmlAbout about(const FinishedRun& run) const {
    HtmlAbout about;
    about.title = run.request.title(run.seed);
    about.command = run.request.commandFor(run.seed) + " --html " + shellWord(page_.name());
    for (const BrokenHouse& h : kBrokenHouses) {
      if (run.request.house.broken == h.name) {
        about.fault = h.lesson;
      }
    }
    std::ostringstream summary;
    Totals totals;
    totals.add(outcomeOf(run.checked));
    printSummary(summary, totals, run.request, std::nullopt);
    about.summary = summary.str();
    return about;
  }

  // The choices that are not the plainest up to the first violation, as
  // --why tells them, on their threads' lanes.
  void markChoices(const logcheck::CheckReport& report) {
    const size_t line = report.violations.empty() ? 0 : report.violations.front().line;
    std::vector<PageChoice> marked;
    for (const ToldChoice& told : teller_.told(line == 0 ? 0 : line + 1)) {
      if (marked.size() == kMostMarkedChoices) {
        break;
      }
      marked.push_back({static_cast<int>(told.choice.thread), told.timeMs, told.afterLine,
                        tellChoice(told, report.stats)});
    }
    writer_.setChoices(std::move(marked));
  }

  // Written beside its name and renamed when whole: a run that fails or
  // memory that runs out leaves neither an empty nor a cut page behind, nor
  // an older page destroyed.
  OutputFile page_;
  bool choices_;
  ChoiceTeller teller_;
  PageWriter writer_;
  RunPicturer picturer_{&writer_};
};

}  // namespace

std::unique_ptr<RunOutput> makeHtmlOutput(const std::string& file, bool choices) {
  return std::make_unique<HtmlOutput>(file, choices);
}

}  // namespace sim
