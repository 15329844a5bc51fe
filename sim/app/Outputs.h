// The outputs of phus-sim --seed, one file each, and the one place that makes
// those a command line asks for.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/app/Cli.h"
#include "sim/app/Output.h"

namespace sim {

// --log: standard output exactly as the program writes it to a file.
std::unique_ptr<RunOutput> makeLogOutput();
// --log --threads: each line with the threads that wrote it.
std::unique_ptr<RunOutput> makeThreadsLogOutput();
// Without --log: the summary of the run and its violations.
std::unique_ptr<RunOutput> makeSummaryOutput();
// --svg FILE: the occupancy over time and each car's waits.
std::unique_ptr<RunOutput> makeSvgOutput(const std::string& file);
// --html FILE: the page that steps through the run.
// `choices`: mark the choices that are not the plainest on the lanes (--why).
std::unique_ptr<RunOutput> makeHtmlOutput(const std::string& file, bool choices);
// --write-choices FILE: the run written out as its word, for --choices.
std::unique_ptr<RunOutput> makeChoicesOutput(const std::string& file);
// --why: the choices that are not the plainest, in words; on standard error
// when `besideLog` (the log has standard output).
std::unique_ptr<RunOutput> makeWhyOutput(bool besideLog);

// The outputs `options` asks for, in the order they are opened before the
// run and finished after it: the files first (the page, the picture, the
// run's choices), then standard output.
std::vector<std::unique_ptr<RunOutput>> outputsFor(const Options& options);

}  // namespace sim
