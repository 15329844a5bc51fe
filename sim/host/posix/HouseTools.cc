// What a house of one's own is built with on POSIX: the user's private cache,
// a private directory in it, a file's owner and version, and the compiler's
// process (see sim/host/Host.h). What is built, and when, is phus-sim's.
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
namespace {

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

bool buildsHouses(std::string* /*why*/) { return true; }

std::string_view houseHelpHere() { return {}; }

std::optional<std::string> privateCacheDirectory(std::string* failure) {
  std::string root;
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    root = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
      *failure = "no cache for the house: neither XDG_CACHE_HOME nor HOME is set";
      return std::nullopt;
    }
    root = std::string(home) + "/.cache";
  }
  // The root is the user's own place (their home or what they chose); only
  // the directory of ours in it must be private.
  if (mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) {
    *failure = systemError("cannot make the cache directory " + root);
    return std::nullopt;
  }
  std::string dir = root + "/phus";
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    *failure = systemError("cannot make the cache directory " + dir);
    return std::nullopt;
  }
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *failure = systemError("cannot use the cache directory " + dir +
                           " (it must be a directory, not a symbolic link)");
    return std::nullopt;
  }
  struct stat st {};
  const int statted = fstat(fd, &st);
  close(fd);
  if (statted != 0) {
    *failure = systemError("cannot examine the cache directory " + dir);
    return std::nullopt;
  }
  if (st.st_uid != geteuid() || (st.st_mode & 022) != 0) {
    *failure = "the cache directory " + dir +
               " belongs to another user or others may write to it; not using it";
    return std::nullopt;
  }
  return dir;
}

std::optional<std::string> makePrivateDirectory(const std::string& parent, std::string* failure) {
  std::string pattern = parent + "/build-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    *failure = std::strerror(errno);
    return std::nullopt;
  }
  return pattern;
}

bool isOwnFile(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
}

std::optional<std::string> fileVersion(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    return std::nullopt;
  }
  const FileTime changed = changeTimeOf(st);
  return std::to_string(st.st_size) + "@" + std::to_string(changed.seconds) + "." +
         std::to_string(changed.nanoseconds);
}

ProcessEnd runCommand(const std::vector<std::string>& argv, std::string* failure) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A compiler's output is never part of a log.
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  pid_t pid = 0;
  std::cout.flush();
  const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    *failure = std::strerror(error);
    return {};
  }
  return processEndOf(waitForChild(pid));
}

std::optional<int> handOverTo(const std::string& path, char** argv) {
  std::cout.flush();
  execv(path.c_str(), argv);
  std::cerr << "phus-sim: cannot run " << path << ": " << std::strerror(errno) << "\n";
  return std::nullopt;
}

}  // namespace sim
