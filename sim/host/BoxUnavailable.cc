// The box for other people's code on the hosts that cannot make one (Windows,
// the browser): it says so, and nothing runs in it (see sim/host/Box.h).
#include <string>

#include "sim/host/Box.h"

namespace sim {
namespace {

constexpr const char* kWhy =
    "the box for other people's code is not available here (it is made on Linux only)";

}  // namespace

bool boxAvailable(std::string* why) {
  *why = kWhy;
  return false;
}

BoxEnd runBoxed(const BoxedCommand& /*command*/, const BoxLimits& /*limits*/, bool /*boxed*/) {
  BoxEnd end;
  end.failure = kWhy;
  return end;
}

std::string makeScratch(std::string* failure) {
  *failure = kWhy;
  return std::string();
}

void removeScratch(const std::string& /*scratch*/) {}

bool readFromScratch(const std::string& /*scratch*/, const std::string& /*name*/, size_t /*most*/,
                     std::string* /*text*/, std::string* failure) {
  *failure = kWhy;
  return false;
}

void forbidProcessesInBox() {}

BoxStop stopOfSignal(int signal) { return signal == 0 ? BoxStop::kNone : BoxStop::kOtherSignal; }

std::string signalDescription(int signal) { return "signal " + std::to_string(signal); }

}  // namespace sim
