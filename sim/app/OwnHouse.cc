// A student's house built and cached (see OwnHouse.h).
//
// The runner is the student's PHus.cc compiled with our car threads, driver
// and phus-sim's entry, linked against the simulator's libraries of this
// build: exactly what a broken house's runner is made of. It is kept as
// CACHE/phus/house-KEY, where KEY is a hash of everything the runner is
// made from: the student's files, the phus-sim version, the compiler and its
// flags, and the size and time of each library (so that a rebuilt tree does
// not run a runner linked against its old libraries).
//
// The cache directory is the user's own and private, and held by its
// descriptor from the moment it is checked (sim/host/HouseFiles.h): a
// directory swapped in under its path later changes nothing. The student's
// files are read once, only when they are small regular files, and the
// compiler builds copies of what was read, in a fresh directory inside the
// cache; the runner is renamed into place only when the build succeeded, so
// a failed or interrupted build leaves nothing that looks like a runner, and
// a phus-sim that was killed leaves a build folder that the next one
// removes. The cache is bounded: the runners used longest ago go first. The
// compiler is started with an argument vector, never through a shell, in a
// process group of its own that ends with phus-sim.
#include "sim/app/OwnHouse.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "sim/HouseToolchain.h"
#include "sim/app/CommandWords.h"
#include "sim/app/ExitStatus.h"
#include "sim/host/Box.h"
#include "sim/host/Host.h"
#include "sim/host/HouseFiles.h"

namespace sim {
namespace {

namespace fs = std::filesystem;
namespace toolchain = house_toolchain;

// A failure with its reason and the status phus-sim ends with.
struct HouseError {
  int status;
  std::string message;
};

// What failed, with the reason the system gave in errno.
std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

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
      fs::path(here + "/" PHUS_SIM_HOUSE_KIT_DIR).lexically_normal().string();
  const std::string runners = fs::path(here + "/" PHUS_SIM_RUNNER_DIR).lexically_normal().string();
  if (std::ifstream(installed + "/parking/PHus.h").good()) {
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

// A house's source is a page or two; a file far larger is not one, and would
// only keep the compiler busy.
constexpr size_t kMostHouseBytes = size_t{512} * 1024;
// The cache keeps at most this many runners and bytes of them; the runners
// used longest ago go first.
constexpr size_t kMostRunners = 100;
constexpr uint64_t kMostCacheBytes = uint64_t{1} << 30;
// A build folder whose phus-sim has gone, or older than this, is left over.
constexpr int64_t kStaleSeconds = int64_t{24} * 60 * 60;

// `file` read as a house's source is read: refused (status 2) unless it is
// a regular file of at most kMostHouseBytes.
std::string readHouse(const std::string& file, const std::string& what) {
  std::string text;
  std::string failure;
  switch (readHouseFile(file, kMostHouseBytes, &text, &failure)) {
    case HouseFileRead::kRead:
      return text;
    case HouseFileRead::kRefused:
      throw HouseError{kExitUsage, failure};
    case HouseFileRead::kUnreadable:
      break;
  }
  throw HouseError{kExitUsage, "cannot read " + what + " " + file + ": " + failure};
}

// The compiler's words: $CXX split as make splits it, else the compiler this
// tree was built with when it is there, else c++.
std::vector<std::string> chooseCompiler() {
  const std::optional<std::string> cxx = environmentValue("CXX");
  if (cxx && !cxx->empty()) {
    const std::optional<std::vector<std::string>> words = commandWords(*cxx);
    if (!words || words->empty()) {
      throw HouseError{kExitRunFailed, "CXX='" + *cxx +
                                           "' names no command (a quote is not closed, or it "
                                           "is blank)"};
    }
    return *words;
  }
  std::error_code error;
  const fs::file_status compiler = fs::status(toolchain::kCompiler, error);
  constexpr fs::perms kExecutable =
      fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  if (!error && fs::is_regular_file(compiler) &&
      (compiler.permissions() & kExecutable) != fs::perms::none) {
    return {toolchain::kCompiler};
  }
  return {"c++"};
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

// A source written into the build folder, so that the compiler reads the
// very text the key was made of; its messages still name the student's file.
std::string sourceCopy(const std::string& file, const std::string& text) {
  std::string name;
  for (const char c : file) {
    if (c == '"' || c == '\\') {
      name += '\\';
    }
    name += c == '\n' ? ' ' : c;
  }
  return "#line 1 \"" + name + "\"\n" + text;
}

// The build folders that a phus-sim left behind when it was killed: its
// process has gone, or the folder is older than any build.
void removeStaleBuilds(const HeldDirectory& cache) {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  for (const DirectoryEntry& entry : cache.entries()) {
    if (!entry.directory || entry.name.rfind("build-", 0) != 0) {
      continue;
    }
    const std::string rest = entry.name.substr(6);
    const int64_t pid = std::atoll(rest.substr(0, rest.find('-')).c_str());
    if (now - entry.modifiedSeconds > kStaleSeconds ||
        (pid != ownProcessId() && !processExists(pid))) {
      cache.remove(entry.name);
    }
  }
}

// Keeps the cache within its bound: the runners used longest ago go first,
// never `keep`.
void boundCache(const HeldDirectory& cache, const std::string& keep) {
  std::vector<DirectoryEntry> runners;
  uint64_t bytes = 0;
  for (const DirectoryEntry& entry : cache.entries()) {
    if (!entry.directory && entry.name.rfind("house-", 0) == 0) {
      runners.push_back(entry);
      bytes += entry.bytes;
    }
  }
  std::sort(runners.begin(), runners.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
    return a.modifiedSeconds < b.modifiedSeconds;
  });
  size_t count = runners.size();
  for (const DirectoryEntry& entry : runners) {
    if (count <= kMostRunners && bytes <= kMostCacheBytes) {
      break;
    }
    if (entry.name != keep) {
      cache.remove(entry.name);
      --count;
      bytes -= entry.bytes;
    }
  }
}

// A folder made for one build in the cache, removed with what it holds.
class BuildDirectory {
 public:
  explicit BuildDirectory(const HeldDirectory& cache) : cache_(cache) {
    std::string failure;
    std::optional<HeldDirectory> made = cache.makeFresh("build-", &failure);
    if (!made) {
      throw HouseError{kExitRunFailed, failure};
    }
    held_ = std::move(*made);
    name_ = held_.path().substr(held_.path().rfind('/') + 1);
  }
  ~BuildDirectory() { cache_.remove(name_); }
  BuildDirectory(const BuildDirectory&) = delete;
  BuildDirectory& operator=(const BuildDirectory&) = delete;
  const HeldDirectory& held() const { return held_; }

 private:
  const HeldDirectory& cache_;
  HeldDirectory held_;
  std::string name_;
};

void check(bool done, const std::string& failure) {
  if (!done) {
    throw HouseError{kExitRunFailed, failure};
  }
}

// The runner of the house, from the cache or built into it. The compiler's
// messages go to `messagesFile`, or to standard error when it is empty.
HouseBuild runnerOf(const std::string& file, const std::string& messagesFile = "") {
  const std::string house = readHouse(file, "the house");
  const std::string header = fs::path(file).parent_path().string() + "/PHus.h";
  std::optional<std::string> ownHeader;
  std::error_code absent;
  if (fs::exists(header, absent)) {
    ownHeader = readHouse(header, "the house's header");
  }
  const std::vector<std::string> compiler = chooseCompiler();
  const std::vector<std::string> flags = compileFlags();
  const Kit kit = findKit();

  Key key;
  key.add(PHUS_VERSION);
  key.add(house);
  key.add(ownHeader ? "header:" + *ownHeader : "no header");
  for (const std::string& word : compiler) {
    key.add(word);
  }
  for (const std::string& flag : flags) {
    key.add(flag);
  }
  key.add(kit.includeRoot);
  for (const std::string& library : kit.libraries) {
    const std::optional<std::string> version = fileVersion(library);
    if (!version) {
      throw HouseError{kExitRunFailed, systemError("cannot find the library " + library)};
    }
    key.add(*version);
  }

  HouseBuild result;
  std::string failure;
  std::optional<HeldDirectory> cache = privateCacheDirectory(&failure);
  check(cache.has_value(), failure);
  result.cache = std::move(*cache);
  result.runnerName = "house-" + key.hex();
  result.runner = result.cache.path() + "/" + result.runnerName;
  if (result.cache.isOwnFile(result.runnerName)) {
    result.cache.touch(result.runnerName);
    return result;
  }
  removeStaleBuilds(result.cache);

  // One write, so that the lines of houses built side by side do not mix.
  std::cerr << "phus-sim: building the house " + file + " (once; kept in " + result.cache.path() +
                   ")\n";
  const BuildDirectory build(result.cache);
  const std::string here = build.held().pathForOthers();
  check(build.held().writeNew("PHus.cc", sourceCopy(file, house), &failure), failure);
  std::vector<std::string> command = compiler;
  command.insert(command.end(), flags.begin(), flags.end());
  command.emplace_back("-DPHUS_SIM_HOUSE=\"house\"");
  if (ownHeader) {
    // Our sources include "parking/PHus.h" from the include root; a copy of
    // the student's header in a directory searched first takes its place.
    std::optional<HeldDirectory> include = build.held().ownDirectory("include", &failure);
    check(include.has_value(), failure);
    std::optional<HeldDirectory> parking = include->ownDirectory("parking", &failure);
    check(parking.has_value(), failure);
    check(parking->writeNew("PHus.h", sourceCopy(header, *ownHeader), &failure), failure);
    command.push_back("-I" + here + "/include");
  }
  command.push_back("-I" + kit.includeRoot);
  command.push_back(here + "/PHus.cc");
  command.insert(command.end(), kit.sources.begin(), kit.sources.end());
  command.emplace_back("-o");
  command.push_back(here + "/runner");
  command.insert(command.end(), kit.libraries.begin(), kit.libraries.end());
  for (const char* flag : toolchain::kLinkFlags) {
    if (*flag != '\0') {
      command.emplace_back(flag);
    }
  }
  std::cout.flush();
  const ProcessEnd end = runCommandGroup(command, messagesFile, &failure);
  if (!end.started) {
    throw HouseError{kExitRunFailed,
                     "cannot run the C++ compiler '" + compiler.front() + "': " + failure +
                         "; install one (on Debian or Ubuntu: apt-get install g++) or name it"
                         " in CXX"};
  }
  if (end.signal != 0) {
    HouseError error{kExitRunFailed, "the C++ compiler '" + compiler.front() + "' was killed by " +
                                         signalDescription(end.signal) + "; the house " + file +
                                         " was not built"};
    throw error;
  }
  if (!end.exited || end.exitStatus != 0) {
    throw HouseError{kExitUsage,
                     "the house " + file + " did not build (the compiler's messages " +
                         (messagesFile.empty() ? "are above)" : "are in " + messagesFile + ")")};
  }
  check(build.held().rename("runner", result.cache, result.runnerName, &failure), failure);
  boundCache(result.cache, result.runnerName);
  return result;
}

}  // namespace

HouseBuild buildOwnHouse(const std::string& houseFile, const std::string& messagesFile) {
  HouseBuild build;
  std::string why;
  if (!buildsHouses(&why)) {
    build.status = kExitUsage;
    build.message = why;
    return build;
  }
  try {
    return runnerOf(houseFile, messagesFile);
  } catch (const HouseError& error) {
    build.status = error.status;
    build.message = error.message;
    build.compilerSignal = error.message.find("' was killed by ") != std::string::npos;
  } catch (const fs::filesystem_error& error) {
    build.status = kExitRunFailed;
    build.message = "cannot build the house " + houseFile + ": " + error.what();
  }
  return build;
}

int runOwnHouse(const std::string& houseFile, char** argv) {
  HouseBuild build = buildOwnHouse(houseFile, "");
  if (build.status != kExitClean) {
    std::cerr << "phus-sim: " << build.message << "\n";
    return build.status;
  }
  if (!setEnvironment(kHandedOverFrom, executableDirectory())) {
    std::cerr << "phus-sim: " << systemError("cannot hand the house over") << "\n";
    return kExitRunFailed;
  }
  build.cache.handOver(build.runnerName, argv);
  return kExitRunFailed;
}

}  // namespace sim
