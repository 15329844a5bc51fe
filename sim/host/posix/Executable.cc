// This executable's place and the name a replay line gives it, on POSIX (see
// sim/host/Host.h).
#include "sim/host/Host.h"
#include "sim/host/posix/System.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string_view>

namespace sim {
namespace {

// The path with symbolic links resolved; empty when it does not exist.
std::string resolved(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : std::string();
}

// The directory of phus-sim itself, which a replay line names. A broken
// house's runner lies beside phus-sim in the build tree; installed, it lies
// in the package's own directory and phus-sim PHUS_SIM_DIR_FROM_RUNNER from
// there, and a replay line that named the runner's directory would name a
// phus-sim that does not exist.
//
// The runner of a student's house lies in the user's cache, far from any
// phus-sim; the phus-sim that built it names its own directory in
// its own directory before it hands over: `handedOverFrom`.
std::string phusSimDirectory(const std::string& here, const std::string& handedOverFrom) {
  if (!handedOverFrom.empty() && handedOverFrom[0] == '/' &&
      access((handedOverFrom + "/phus-sim").c_str(), X_OK) == 0) {
    return handedOverFrom;
  }
  if (access((here + "/phus-sim").c_str(), X_OK) == 0) {
    return here;
  }
  std::string installed = resolved(here + "/" PHUS_SIM_DIR_FROM_RUNNER);
  if (!installed.empty() && access((installed + "/phus-sim").c_str(), X_OK) == 0) {
    return installed;
  }
  return here;
}

}  // namespace

std::string executableDirectory() {
  const std::string path = executablePath();
  if (path.empty()) {
    return ".";
  }
  return path.substr(0, path.rfind('/'));
}

std::string commandName(const std::string& handedOverFrom) {
  const std::string directory = phusSimDirectory(executableDirectory(), handedOverFrom);
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::string entry(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    // An empty entry means the current directory, which moves with the
    // person: a replay line does not rely on it.
    if (!entry.empty() && entry[0] == '/' && resolved(entry) == directory) {
      return "phus-sim";
    }
  }
  return shellWord(directory + "/phus-sim");
}

}  // namespace sim
