// Which outputs a command line asks for (see Outputs.h).
#include "sim/app/Outputs.h"

namespace sim {

std::vector<std::unique_ptr<RunOutput>> outputsFor(const Options& options) {
  std::vector<std::unique_ptr<RunOutput>> outputs;
  if (!options.html.empty()) {
    outputs.push_back(makeHtmlOutput(options.html, options.why));
  }
  if (!options.svg.empty()) {
    outputs.push_back(makeSvgOutput(options.svg));
  }
  if (!options.writeChoices.empty()) {
    outputs.push_back(makeChoicesOutput(options.writeChoices));
  }
  if (options.threads) {
    outputs.push_back(makeThreadsLogOutput());
  } else if (options.log) {
    outputs.push_back(makeLogOutput());
  } else {
    outputs.push_back(makeSummaryOutput());
  }
  // After the summary, whose violations it explains.
  if (options.why) {
    outputs.push_back(makeWhyOutput(options.log || options.threads));
  }
  return outputs;
}

}  // namespace sim
