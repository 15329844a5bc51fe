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
// The cache directory is the user's own and private (the host's
// privateCacheDirectory()). A runner is built in a fresh directory inside it
// and renamed into place only when the build succeeded, so a failed or
// interrupted build leaves nothing that looks like a runner. The compiler is
// started with an argument vector, never through a shell.
#include "sim/app/OwnHouse.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "sim/HouseToolchain.h"
#include "sim/app/ExitStatus.h"
#include "sim/host/Host.h"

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

// $CXX, else the compiler this tree was built with when it is there, else c++.
std::string chooseCompiler() {
  const std::optional<std::string> cxx = environmentValue("CXX");
  if (cxx && !cxx->empty()) {
    return *cxx;
  }
  std::error_code error;
  const fs::file_status compiler = fs::status(toolchain::kCompiler, error);
  constexpr fs::perms kExecutable =
      fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  if (!error && fs::is_regular_file(compiler) &&
      (compiler.permissions() & kExecutable) != fs::perms::none) {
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
  std::string failure;
  const std::optional<std::string> dir = privateCacheDirectory(&failure);
  if (!dir) {
    throw HouseError{kExitRunFailed, failure};
  }
  return *dir;
}

// A directory made for one build, removed with what it holds.
class BuildDirectory {
 public:
  explicit BuildDirectory(const std::string& cache) {
    std::string failure;
    const std::optional<std::string> made = makePrivateDirectory(cache, &failure);
    if (!made) {
      throw HouseError{kExitRunFailed,
                       "cannot make a build directory in " + cache + ": " + failure};
    }
    path_ = *made;
  }
  ~BuildDirectory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  BuildDirectory(const BuildDirectory&) = delete;
  BuildDirectory& operator=(const BuildDirectory&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs the compiler's `argv`; whether it succeeded.
bool compile(const std::vector<std::string>& argv) {
  std::string failure;
  const ProcessEnd end = runCommand(argv, &failure);
  if (!end.started) {
    throw HouseError{kExitRunFailed,
                     "cannot run the C++ compiler '" + argv[0] + "': " + failure +
                         "; install one (on Debian or Ubuntu: apt-get install g++) or name it"
                         " in CXX"};
  }
  return end.exited && end.exitStatus == 0;
}

// The runner of the house, from the cache or built into it.
std::string runnerOf(const std::string& file) {
  const std::optional<std::string> house = readWhole(file);
  if (!house) {
    throw HouseError{kExitUsage, systemError("cannot read the house " + file)};
  }
  const std::string directory = fs::path(file).parent_path().string();
  const std::string header = directory + "/PHus.h";
  std::optional<std::string> ownHeader;
  std::error_code absent;
  if (fs::exists(header, absent)) {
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
    const std::optional<std::string> version = fileVersion(library);
    if (!version) {
      throw HouseError{kExitRunFailed, systemError("cannot find the library " + library)};
    }
    key.add(*version);
  }

  const std::string cache = cacheDirectory();
  std::string runner = cache + "/house-" + key.hex();
  if (isOwnFile(runner)) {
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
    fs::create_directories(overlay + "/parking");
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
  if (!compile(command)) {
    throw HouseError{kExitUsage,
                     "the house " + file + " did not build (the compiler's messages are above)"};
  }
  std::error_code renamed;
  fs::rename(built, runner, renamed);
  if (renamed) {
    throw HouseError{kExitRunFailed,
                     "cannot keep the runner as " + runner + ": " + renamed.message()};
  }
  return runner;
}

}  // namespace

int runOwnHouse(const std::string& houseFile, char** argv) {
  std::string why;
  if (!buildsHouses(&why)) {
    std::cerr << "phus-sim: " << why << "\n";
    return kExitUsage;
  }
  try {
    const std::string runner = runnerOf(houseFile);
    if (!setEnvironment(kHandedOverFrom, executableDirectory())) {
      throw HouseError{kExitRunFailed, systemError("cannot hand the house over")};
    }
    return handOverTo(runner, argv).value_or(kExitRunFailed);
  } catch (const HouseError& error) {
    std::cerr << "phus-sim: " << error.message << "\n";
    return error.status;
  } catch (const fs::filesystem_error& error) {
    std::cerr << "phus-sim: cannot build the house " << houseFile << ": " << error.what() << "\n";
    return kExitRunFailed;
  }
}

}  // namespace sim
