// What a house of one's own is built with on POSIX: a file's version, and the
// hand-over to a runner (see sim/host/Host.h); the cache, the house's files
// and the compiler's process are in sim/host/HouseFiles.h. What is built,
// and when, is phus-sim's.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/host/Host.h"
#include "sim/host/posix/Process.h"
#include "sim/host/posix/System.h"

extern char** environ;

namespace sim {

bool buildsHouses(std::string* /*why*/) { return true; }

std::string_view houseHelpHere() { return {}; }

std::optional<std::string> fileVersion(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    return std::nullopt;
  }
  const FileTime changed = changeTimeOf(st);
  return std::to_string(st.st_size) + "@" + std::to_string(changed.seconds) + "." +
         std::to_string(changed.nanoseconds);
}

std::optional<int> handOverTo(const std::string& path, char** argv) {
  std::cout.flush();
  execv(path.c_str(), argv);
  std::cerr << "phus-sim: cannot run " << path << ": " << std::strerror(errno) << "\n";
  return std::nullopt;
}

}  // namespace sim
