// --svg FILE: the run drawn, from its analysis (see Outputs.h).
#include <iostream>
#include <memory>
#include <string>

#include "driver/Driver.h"
#include "sim/app/ExitStatus.h"
#include "sim/app/OutputFile.h"
#include "sim/app/Outputs.h"
#include "sim/run/Svg.h"

namespace sim {
namespace {

// Turns a run's analysis into an SVG file: needs() asks for the drawing data that renderSvg()
// works from, open() readies the file, and finish() writes the picture, or abandon() discards the
// file and returns its name.
class SvgOutput : public RunOutput {
 public:
  explicit SvgOutput(const std::string& name) : file_(name) {}

  OutputNeeds needs() const override { return {.drawing = true}; }
  bool open() override { return file_.open(); }
  std::string abandon() override {
    file_.discard();
    return file_.name();
  }
  int finish(const FinishedRun& run) override {
    const int status =
        file_.write(renderSvg(run.checked.analysis, kPladser, run.request.title(run.seed)));
    // Announced on standard error, apart from standard output, and only after a clean write; any
    // other status just goes back.
    if (status == kExitClean) {
      std::cerr << "phus-sim: wrote " << file_.name() << ", the picture of seed " << run.seed
                << "\n";
    }
    return status;
  }

 private:
  OutputFile file_;
};

}  // namespace

std::unique_ptr<RunOutput> makeSvgOutput(const std::string& file) {
  return std::make_unique<SvgOutput>(file);
}

}  // namespace sim
