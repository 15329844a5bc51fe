// A student's house built and cached on POSIX (see sim/host/Host.h).
//
// The runner is the student's PHus.cc compiled with our car threads, driver
// and phus-sim's entry, linked against the simulator's libraries of this
// build: exactly what a broken house's runner is made of. It is kept as
// CACHE/phus/house-KEY, where KEY is a hash of everything the runner is
// made from: the student's files, the phus-sim version, the compiler and its
// flags, and the size and time of each library (so that a rebuilt tree does
// not run a runner linked against its old libraries).
//
// The cache directory is the user's own: created with mode 0700, opened
// without following a symbolic link, and refused unless it belongs to this
// user and no one else may write to it. A runner is built in a fresh
// directory inside it and renamed into place only when the build succeeded,
// so a failed or interrupted build leaves nothing that looks like a runner.
// The compiler is started with an argument vector, never through a shell.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "sim/HouseToolchain.h"
#include "sim/app/HouseBuild.h"
#include "sim/host/Host.h"
#include "sim/host/linux/Process.h"

extern char** environ;

namespace sim {
namespace {

namespace toolchain = house_toolchain;

// A failure with its reason and the status phus-sim ends with.
struct HouseError {
  int status;
  std::string message;
};

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

std::optional<std::string> readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    return std::nullopt;
  }
  return text;
}

// 64-bit FNV-1a, twice with different bases: a key for a cache, not a
// defence against someone who crafts a collision (the files are the user's).
struct Key {
  uint64_t a = 0xcbf29ce484222325ULL;
  uint64_t b = 0x84222325cbf29ce4ULL;
  void add(const std::string& text) {
    for (const char c : text) {
      a = (a ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
      b = (b ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    }
    // A separator, so that "ab"+"c" and "a"+"bc" differ.
    a = (a ^ 0xffU) * 0x100000001b3ULL;
    b = (b ^ 0xfeU) * 0x100000001b3ULL;
  }
  std::string hex() const {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const uint64_t part : {a, b}) {
      for (int shift = 60; shift >= 0; shift -= 4) {
        text += kDigits[(part >> shift) & 0xfU];
      }
    }
    return text;
  }
};

// Where the sources around the house, its headers and the libraries are:
// installed under phus-sim's prefix when phus-sim is installed, else in the
// tree it was built in.
struct Kit {
  std::string includeRoot;
  std::vector<std::string> sources;
  std::vector<std::string> libraries;
};

Kit findKit() {
  Kit kit;
  const std::string here = executableDirectory();
  const std::string installed =
      std::filesystem::path(here + "/" PHUS_SIM_HOUSE_KIT_DIR).lexically_normal().string();
  const std::string runners =
      std::filesystem::path(here + "/" PHUS_SIM_RUNNER_DIR).lexically_normal().string();
  if (access((installed + "/parking/PHus.h").c_str(), R_OK) == 0) {
    kit.includeRoot = installed;
    for (const char* source : toolchain::kSourceNames) {
      kit.sources.push_back(installed + "/" + source);
    }
    for (const char* library : toolchain::kLibraryNames) {
      kit.libraries.push_back(runners + "/" + library);
    }
    return kit;
  }
  kit.includeRoot = toolchain::kIncludeRoot;
  kit.sources.assign(std::begin(toolchain::kSources), std::end(toolchain::kSources));
  kit.libraries.assign(std::begin(toolchain::kLibraries), std::end(toolchain::kLibraries));
  return kit;
}

// $CXX, else the compiler this tree was built with when it is there, else c++.
std::string chooseCompiler() {
  const char* cxx = std::getenv("CXX");
  if (cxx != nullptr && *cxx != '\0') {
    return cxx;
  }
  if (access(toolchain::kCompiler, X_OK) == 0) {
    return toolchain::kCompiler;
  }
  return "c++";
}

// The flags of the build, but with warnings left as warnings: a student's
// house should build and run whatever their compiler warns about, the
// locking that clang checks included, so that the run can show the fault.
std::vector<std::string> compileFlags() {
  std::vector<std::string> flags;
  for (const char* flag : toolchain::kFlags) {
    const std::string text = flag;
    if (!text.empty() && text != "-Werror" && text.rfind("-Werror=", 0) != 0) {
      flags.push_back(text);
    }
  }
  return flags;
}

// The cache's directory for this user, made if missing.
std::string cacheDirectory() {
  std::string root;
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    root = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
      throw HouseError{kExitRunFailed,
                       "no cache for the house: neither XDG_CACHE_HOME nor HOME is set"};
    }
    root = std::string(home) + "/.cache";
  }
  // The root is the user's own place (their home or what they chose); only
  // the directory of ours in it must be private.
  if (mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) {
    throw HouseError{kExitRunFailed, systemError("cannot make the cache directory " + root)};
  }
  std::string dir = root + "/phus";
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    throw HouseError{kExitRunFailed, systemError("cannot make the cache directory " + dir)};
  }
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    throw HouseError{kExitRunFailed, systemError("cannot use the cache directory " + dir +
                                                 " (it must be a directory, not a symbolic link)")};
  }
  struct stat st {};
  const int statted = fstat(fd, &st);
  close(fd);
  if (statted != 0) {
    throw HouseError{kExitRunFailed, systemError("cannot examine the cache directory " + dir)};
  }
  if (st.st_uid != geteuid() || (st.st_mode & 022) != 0) {
    throw HouseError{kExitRunFailed, "the cache directory " + dir +
                                         " belongs to another user or others may write to it;"
                                         " not using it"};
  }
  return dir;
}

// A directory made for one build, removed with what it holds.
class BuildDirectory {
 public:
  explicit BuildDirectory(const std::string& cache) {
    std::string pattern = cache + "/build-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      throw HouseError{kExitRunFailed, systemError("cannot make a build directory in " + cache)};
    }
    path_ = pattern;
  }
  ~BuildDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  BuildDirectory(const BuildDirectory&) = delete;
  BuildDirectory& operator=(const BuildDirectory&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs `argv` with its standard output on our standard error (a compiler's
// output is never part of a log), and returns its wait status.
int runCompiler(const std::vector<std::string>& argv, const std::string& messagesFile) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (messagesFile.empty()) {
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, messagesFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  pid_t pid = 0;
  std::cout.flush();
  const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    throw HouseError{kExitRunFailed,
                     "cannot run the C++ compiler '" + argv[0] + "': " + std::strerror(error) +
                         "; install one (on Debian or Ubuntu: apt-get install g++) or name it"
                         " in CXX"};
  }
  return waitForChild(pid);
}

// The runner of the house, from the cache or built into it.
std::string runnerOf(const std::string& file, const std::string& messagesFile = "") {
  const std::optional<std::string> house = readWhole(file);
  if (!house) {
    throw HouseError{kExitUsage, systemError("cannot read the house " + file)};
  }
  const std::string directory = std::filesystem::path(file).parent_path().string();
  const std::string header = directory + "/PHus.h";
  std::optional<std::string> ownHeader;
  if (access(header.c_str(), F_OK) == 0) {
    ownHeader = readWhole(header);
    if (!ownHeader) {
      throw HouseError{kExitUsage, systemError("cannot read the house's header " + header)};
    }
  }
  const std::string compiler = chooseCompiler();
  const std::vector<std::string> flags = compileFlags();
  const Kit kit = findKit();

  Key key;
  key.add(PHUS_VERSION);
  key.add(*house);
  key.add(ownHeader ? "header:" + *ownHeader : "no header");
  key.add(compiler);
  for (const std::string& flag : flags) {
    key.add(flag);
  }
  key.add(kit.includeRoot);
  for (const std::string& library : kit.libraries) {
    struct stat st {};
    if (stat(library.c_str(), &st) != 0) {
      throw HouseError{kExitRunFailed, systemError("cannot find the library " + library)};
    }
    key.add(std::to_string(st.st_size) + "@" + std::to_string(st.st_mtim.tv_sec) + "." +
            std::to_string(st.st_mtim.tv_nsec));
  }

  const std::string cache = cacheDirectory();
  std::string runner = cache + "/house-" + key.hex();
  struct stat st {};
  if (lstat(runner.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid()) {
    return runner;
  }

  std::cerr << "phus-sim: building the house " << file << " (once; kept in " << cache << ")\n";
  const BuildDirectory build(cache);
  std::vector<std::string> command{compiler};
  command.insert(command.end(), flags.begin(), flags.end());
  command.emplace_back("-DPHUS_SIM_HOUSE=\"house\"");
  if (ownHeader) {
    // Our sources include "parking/PHus.h" from the include root; a copy of
    // the student's header in a directory searched first takes its place.
    const std::string overlay = build.path() + "/include";
    std::filesystem::create_directories(overlay + "/parking");
    std::ofstream(overlay + "/parking/PHus.h", std::ios::binary) << *ownHeader;
    command.push_back("-I" + overlay);
  }
  command.push_back("-I" + kit.includeRoot);
  command.push_back(file);
  command.insert(command.end(), kit.sources.begin(), kit.sources.end());
  const std::string built = build.path() + "/runner";
  command.emplace_back("-o");
  command.push_back(built);
  command.insert(command.end(), kit.libraries.begin(), kit.libraries.end());
  for (const char* flag : toolchain::kLinkFlags) {
    if (*flag != '\0') {
      command.emplace_back(flag);
    }
  }
  const int status = runCompiler(command, messagesFile);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw HouseError{kExitUsage,
                     "the house " + file + " did not build (the compiler's messages are above)"};
  }
  if (rename(built.c_str(), runner.c_str()) != 0) {
    throw HouseError{kExitRunFailed, systemError("cannot keep the runner as " + runner)};
  }
  return runner;
}

}  // namespace

HouseBuild buildOwnHouse(const std::string& houseFile, const std::string& messagesFile) {
  HouseBuild build;
  try {
    build.runner = runnerOf(houseFile, messagesFile);
  } catch (const HouseError& error) {
    build.status = error.status;
    build.message = error.message;
  } catch (const std::filesystem::filesystem_error& error) {
    build.status = kExitRunFailed;
    build.message = "cannot build the house " + houseFile + ": " + error.what();
  }
  return build;
}

int runOwnHouse(const std::string& houseFile, char** argv) {
  try {
    const std::string runner = runnerOf(houseFile);
    if (setenv(kHandedOverFrom, executableDirectory().c_str(), 1) != 0) {
      throw HouseError{kExitRunFailed, systemError("cannot hand the house over")};
    }
    std::cout.flush();
    execv(runner.c_str(), argv);
    throw HouseError{kExitRunFailed, systemError("cannot run " + runner)};
  } catch (const HouseError& error) {
    std::cerr << "phus-sim: " << error.message << "\n";
    return error.status;
  } catch (const std::filesystem::filesystem_error& error) {
    std::cerr << "phus-sim: cannot build the house " << houseFile << ": " << error.what() << "\n";
    return kExitRunFailed;
  }
}

}  // namespace sim
