// Without --log: the summary of the run on standard output, and each of its
// violations below it (see Outputs.h).
#include <iostream>
#include <memory>
#include <optional>

#include "sim/BrokenHouses.h"
#include "sim/app/ExitStatus.h"
#include "sim/app/Outputs.h"
#include "sim/app/Summary.h"
#include "sim/app/Violations.h"
#include "sim/host/Host.h"

namespace sim {
namespace {

// A house broken on purpose whose run went right was lucky, not mended:
// what is wrong with it, and the commands that find a run that shows it.
void printLuckyRun(std::ostream& out, const RunRequest& request) {
  for (const BrokenHouse& h : kBrokenHouses) {
    if (request.house.broken != h.name) {
      continue;
    }
    const std::string command =
        commandName(environmentValue(kHandedOverFrom).value_or("")) + request.house.commandWords();
    out << "The house '" << h.name << "' is broken on purpose: " << h.lesson
        << ".\nThis run happens not to show it; only some runs do. These find one that does:\n"
        << "  " << command << " --seeds 100     (lists the seeds whose runs break it)\n"
        << "  " << command
        << " --shrink        (finds a run that breaks it, made as short as it goes)\n";
  }
}

class SummaryOutput : public RunOutput {
 public:
  int finish(const FinishedRun& run) override {
    Totals totals;
    totals.add(outcomeOf(run.checked));
    printSummary(std::cout, totals, run.request, std::nullopt);
    for (const logcheck::Violation& v : run.checked.report.violations) {
      std::cout << "  " << describeViolation(v, run.checked.report.stats) << "\n"
                << describeStory(v, "      ");
    }
    if (run.checked.report.violations.empty() && !run.request.choiceRun) {
      printLuckyRun(std::cout, run.request);
    }
    return kExitClean;
  }
};

}  // namespace

std::unique_ptr<RunOutput> makeSummaryOutput() { return std::make_unique<SummaryOutput>(); }

}  // namespace sim
