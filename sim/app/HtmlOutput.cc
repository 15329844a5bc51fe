// --html FILE: the page that steps through the run, drawn from the run kept
// whole with its phases and each judged line (see Outputs.h).
#include <memory>
#include <sstream>
#include <string>

#include "driver/Driver.h"
#include "sim/BrokenHouses.h"
#include "sim/app/OutputFile.h"
#include "sim/app/Outputs.h"
#include "sim/app/Summary.h"
#include "sim/host/Host.h"
#include "sim/run/Html.h"

namespace sim {
namespace {

class HtmlOutput : public RunOutput {
 public:
  explicit HtmlOutput(const std::string& name) : file_(name) {}

  OutputNeeds needs() const override {
    return {.drawing = true, .events = true, .phases = true, .wholeRun = true};
  }
  bool open() override { return file_.open(); }
  int finish(const FinishedRun& run) override {
    HtmlAbout about;
    about.title = run.request.title(run.seed);
    about.command = run.request.commandFor(run.seed) + " --html " + shellWord(file_.name());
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
    return file_.write(
        renderHtml(run.whole, run.checked.report, run.checked.analysis, about, kPladser));
  }

 private:
  OutputFile file_;
};

}  // namespace

std::unique_ptr<RunOutput> makeHtmlOutput(const std::string& file) {
  return std::make_unique<HtmlOutput>(file);
}

}  // namespace sim
