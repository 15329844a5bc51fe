// Without --log: the summary of the run on standard output, and each of its
// violations below it (see Outputs.h).
#include <iostream>
#include <memory>
#include <optional>

#include "sim/app/ExitStatus.h"
#include "sim/app/Outputs.h"
#include "sim/app/Summary.h"
#include "sim/app/Violations.h"

namespace sim {
namespace {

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
    return kExitClean;
  }
};

}  // namespace

std::unique_ptr<RunOutput> makeSummaryOutput() { return std::make_unique<SummaryOutput>(); }

}  // namespace sim
