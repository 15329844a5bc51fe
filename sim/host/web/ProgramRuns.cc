// The program's runs in the browser, where a process is an instance of a
// house's module: each run is a new instance of this module started with the
// one argument kRunArgument, its settings on its standard input and its record
// taken from its standard output as it writes it. A new instance starts from
// fresh process-wide state, as a process does, and a run that crashes (a
// trap) takes only its own instance with it. The hand-over to a broken house
// starts that house's module with the same arguments.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

#include "sim/app/Cli.h"
#include "sim/app/OneRun.h"
#include "sim/host/Host.h"
#include "sim/host/web/HostCalls.h"
#include "sim/host/web/SweepWorker.h"
#include "sim/kernel/Io.h"
#include "sim/run/Records.h"

namespace sim {
namespace {

// The command line of a run's instance; no person types it, and the
// command-line reader refuses it as an unknown option.
constexpr char kRunArgument[] = "--serve-run";

// What a running instance's record is fed to.
struct Feed {
  RecordDecoder* decoder;
  RunSink* sink;
};

}  // namespace

RunEnd runProgramAlone(const RunConfig& config, RunSink& sink) {
  RunEnd end;
  NoteEnd noting(sink, &end);
  RecordDecoder decoder(noting);
  Feed feed{&decoder, &sink};
  const std::string settings = encodeConfig(config);
  const int status = phus_web_run_alone(settings.data(), settings.size(), &feed);
  // As a forked child's: the status counts where the record has no end of
  // its own to give, or where the program called exit().
  if (!end.recorded || end.endReason == EndReason::kExitCalled) {
    end.exitCode = status;
  }
  return end;
}

struct ProgramRuns::Pool {};

ProgramRuns::ProgramRuns() = default;

ProgramRuns::~ProgramRuns() = default;

RunEnd ProgramRuns::run(const RunConfig& config, RunSink& sink) {
  // An instance is cheap beside a process, and nothing can be copied from one
  // to the next: each run gets its own.
  return runProgramAlone(config, sink);
}

void serveRunIfAsked(int argc, char** argv) {
  serveSweepIfAsked(argc, argv);
  if (argc != 2 || std::strcmp(argv[1], kRunArgument) != 0) {
    return;
  }
  uint64_t size = 0;
  std::string body;
  RunConfig config;
  bool whole = readExactly(0, &size, sizeof size) && size <= (uint64_t{1} << 30U);
  if (whole) {
    body.resize(static_cast<size_t>(size));
    whole = readExactly(0, body.data(), body.size()) && decodeConfig(body, &config);
  }
  if (!whole) {
    std::cerr << "phus-sim: " << kRunArgument
              << " is phus-sim's own; its settings did not arrive\n";
    std::_Exit(kExitUsage);
  }
  runInThisProcess(config, runProgram, 1);
}

int handOverToRunner(const std::string& house, char** /*argv*/) {
  std::cout.flush();
  return phus_web_hand_over(house.c_str());
}

}  // namespace sim

extern "C" EMSCRIPTEN_KEEPALIVE int phus_web_take_record(void* feed, const char* bytes,
                                                         size_t size) {
  auto* f = static_cast<sim::Feed*>(feed);
  f->decoder->feed(std::string_view(bytes, size));
  return f->sink->stopped() ? 0 : 1;
}
