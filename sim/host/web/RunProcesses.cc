// The program's runs in the browser, where a process is an instance of a
// house's module: each run is a new instance of this module started with the
// one argument kRunArgument, its settings on its standard input and its record
// taken from its standard output as it writes it. A new instance starts from
// fresh process-wide state, as a process does, and a run that crashes (a
// trap) takes only its own instance with it. The hand-over to a broken house
// starts that house's module with the same arguments (see sim/host/Host.h).
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "sim/host/Frame.h"
#include "sim/host/Host.h"
#include "sim/host/web/HostCalls.h"
#include "sim/host/web/SweepWorker.h"

namespace sim {
namespace {

// The command line of a run's instance; no person types it, and the
// command-line reader refuses it as an unknown option.
constexpr char kRunArgument[] = "--serve-run";

// What a running instance's record is handed to.
struct Feed {
  const RecordTaker* take;
};

}  // namespace

ProcessEnd runInOwnProcess(std::string_view settings, const RunServer& /*serve*/,
                           const RecordTaker& take) {
  Feed feed{&take};
  const std::string message = framed(settings);
  ProcessEnd end;
  end.started = true;
  end.exited = true;
  end.exitStatus = phus_web_run_alone(message.data(), message.size(), &feed);
  return end;
}

void serveRunIfAsked(int argc, char** argv, const RunServer& serve) {
  serveSweepIfAsked(argc, argv);
  if (argc != 2 || std::strcmp(argv[1], kRunArgument) != 0) {
    return;
  }
  std::string settings;
  if (readFrame(0, &settings) == FrameRead::kFrame) {
    serve(settings, 1);  // returns only when they do not read
  }
  std::cerr << "phus-sim: " << kRunArgument << " is phus-sim's own; its settings did not arrive\n";
  std::_Exit(kHostProcessRefused);
}

std::optional<int> handOverToRunner(const std::string& house, char** /*argv*/) {
  std::cout.flush();
  return phus_web_hand_over(house.c_str());
}

// Only a house's module is started here: no executable has a path.
std::optional<int> handOverTo(const std::string& path, char** /*argv*/) {
  std::cerr << "phus-sim: cannot run " << path << ": the browser starts no executable\n";
  return std::nullopt;
}

}  // namespace sim

extern "C" EMSCRIPTEN_KEEPALIVE int phus_web_take_record(void* feed, const char* bytes,
                                                         size_t size) {
  const auto* f = static_cast<const sim::Feed*>(feed);
  return (*f->take)(std::string_view(bytes, size)) ? 1 : 0;
}
