/*
 * Starts real copies of the program for the tests, with pipes, a terminal or a shell script around
 * them, and judges how they end and what they log. The run's figures and seed come from the
 * environment and are fixed at first use. Other helpers look at the mutex from outside, by probing
 * its file with flock and reading /proc, so that a test can wait for the name to fall free before
 * it starts. A private mount namespace can stand in for the machine's /dev/shm while its object
 * lives.
 */
#include "tests/battery/Battery.h"

#include "tests/support/Text.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <thread>

#include "checker/LogChecker.h"
#include "platform/NamedMutex.h"
#include "platform/posix/NamedMutexPosix.h"

namespace battery {
namespace {

// An empty variable counts as unset and gives the fallback, while text that does not start with a
// number reads as 0.
int envInt(const char* name, int fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') {
    return fallback;
  }
  return std::atoi(text);
}

bool soak() {
  const char* text = std::getenv("PHUS_SOAK");
  return text != nullptr && *text != '\0' && std::string(text) != "0";
}

// Is the file at `fd` held by some process? Asked the way the program asks
// it, with an exclusive probe, and under the directory lock so that a copy
// starting at this moment cannot mistake our probe for a holder.
bool heldBySomeone(int directoryFd, int fd) {
  while (flock(directoryFd, LOCK_EX) != 0 && errno == EINTR) {
  }
  // LOCK_NB makes the probe answer at once instead of waiting for the holder. A lock won here is
  // given back before the directory lock, so no one who respects that lock sees it.
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (free) {
    flock(fd, LOCK_UN);
  }
  flock(directoryFd, LOCK_UN);
  return !free;
}

}  // namespace

std::string phusPath() { return PHUS_BINARY_PATH; }
std::string holderPath() { return PHUS_MUTEX_HOLDER_PATH; }

std::vector<std::string> phusCommand() {
  std::vector<std::string> command;
  if (const char* wrapper = std::getenv("PHUS_BATTERY_WRAPPER")) {
    std::istringstream words(wrapper);
    // Splits at white space only, with no quoting: "/opt/tool -q" puts two elements before the
    // program's path.
    for (std::string word; words >> word;) {
      command.push_back(word);
    }
  }
  command.push_back(phusPath());
  return command;
}

std::vector<std::string> shellWithPhus(const std::string& shell, const std::string& script) {
  // The shell takes the first word after the script as $0, so "phus" fills that place and the
  // command starts at $1, where "$@" begins.
  std::vector<std::string> argv = {shell, "-c", script, "phus"};
  for (std::string& word : phusCommand()) {
    argv.push_back(std::move(word));
  }
  return argv;
}

const Scale& scale() {
  static const Scale value = [] {
    const bool s = soak();
    Scale v{};
    // A figure's own variable wins over the soak choice: PHUS_SOAK=1 with PHUS_BATTERY_KILLS=20
    // gives 20 kills but still 600 seconds of copies.
    v.kills = envInt("PHUS_BATTERY_KILLS", s ? 1000 : 100);
    v.copies = envInt("PHUS_BATTERY_COPIES", 8);
    v.copyRun = seconds(envInt("PHUS_BATTERY_COPY_SECONDS", s ? 600 : 60));
    v.randomInputs = envInt("PHUS_BATTERY_RANDOM_INPUTS", s ? 40 : 3);
    return v;
  }();
  return value;
}

uint64_t seed() {
  static const uint64_t value = [] {
    const char* text = std::getenv("PHUS_BATTERY_SEED");
    // One draw fills the upper 32 bits and a second the lower. The value is printed in decimal
    // because it is read back in base 10.
    const uint64_t v =
        (text != nullptr && *text != '\0')
            ? std::strtoull(text, nullptr, 10)
            : (static_cast<uint64_t>(std::random_device{}()) << 32U) ^ std::random_device{}();
    std::cout << "[ battery  ] seed " << v << " (PHUS_BATTERY_SEED=" << v << " replays it)\n";
    return v;
  }();
  return value;
}

std::string mutexDirectory() { return platform::defaultMutexDirectory(); }

std::string mutexFile() { return mutexDirectory() + "/" + platform::mutexFileName(kMutexName); }

// Probes before it looks at the clock, so even a zero timeout gets one real answer. Both paths are
// opened anew each round, since the file may be removed or replaced between polls.
bool waitUntilHouseMutexUnused(milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const int directoryFd =
        open(mutexDirectory().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (directoryFd < 0) {
      return true;  // no directory, no name
    }
    // O_NONBLOCK keeps the open from hanging on a fifo at this path; the S_ISREG test below then
    // counts it as not held.
    const int fd = open(mutexFile().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    const bool held =
        fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && heldBySomeone(directoryFd, fd);
    if (fd >= 0) {
      close(fd);
    }
    close(directoryFd);
    if (!held) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(50ms);  // another process's run; poll its end
  }
}

bool sleepsReadingInput(pid_t pid) {
  // For a sleeping thread the kernel shows its system call and arguments;
  // for one that runs, "running".
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  std::string fd;
  // The first field is the call's number in decimal, the second its first argument in hex, so
  // "0x0" is descriptor 0. The word "running" does not parse as a number and gives false, as does
  // a process that is gone.
  return in >> number >> fd && number == SYS_read && fd == "0x0";
}

testsupport::Child startPhus() { return testsupport::Child::start(phusCommand()); }

testsupport::Child startPhusOnTerminal() {
  return testsupport::Child::start(phusCommand(), testsupport::Console::kTerminal);
}

std::string checkLog(std::string_view log, bool complete, bool terminal) {
  logcheck::CheckOptions options;
  options.complete = complete;
  std::string bytes(log);
  if (terminal) {
    // The program writes bare line feeds; the terminal adds the CR before
    // each, and the program spells ø in UTF-8 there.
    bytes = testsupport::fromTerminal(log);
    options.oe = logcheck::OeEncoding::kUtf8;
  }
  const logcheck::CheckReport report = logcheck::checkLog(bytes, options);
  return report.ok() ? std::string() : report.describe();
}

std::string freshRunProblem() {
  testsupport::Child copy = startPhus();
  copy.closeInput();
  // The output is judged only after the end, because checkLog by default expects a complete log.
  const int status = copy.finish(kEndBound);
  std::string problem;
  if (status != 0) {
    problem += "exit status " + std::to_string(status) + "\n";
  }
  if (copy.output().find(kRemark) != std::string::npos) {
    problem += "a remark line: the name was still there\n";
  }
  problem += checkLog(copy.output());
  return problem.empty() ? problem : problem + "--- its log:\n" + copy.output();
}

PrivateShm::PrivateShm(size_t bytes) {
  if (geteuid() != 0) {
    skipReason_ = "needs root for a private mount namespace with a /dev/shm of its own";
    return;
  }
  original_ = open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
  // Until this open succeeds original_ stays -1, which tells the destructor that there is nothing
  // to return to.
  if (original_ < 0 || unshare(CLONE_NEWNS) != 0) {
    skipReason_ = std::string("cannot make a private mount namespace: ") + std::strerror(errno);
    return;
  }
  // Without this, a shared root would carry the new mount back to everybody.
  const std::string options = "size=" + std::to_string(bytes) + ",mode=1777";
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    skipReason_ = std::string("cannot mount a private /dev/shm: ") + std::strerror(errno);
  }
}

PrivateShm::~PrivateShm() {
  if (original_ < 0) {
    return;
  }
  if (setns(original_, CLONE_NEWNS) != 0) {
    // The rest of the tests of this process would run on the small tmpfs.
    std::perror("PrivateShm: cannot return to the original mount namespace");
    std::abort();
  }
  close(original_);
}

// The file must exist before the child starts, as the child's script names it; this holds because
// errorFile_ is declared before child_. The shell's exec redirects its own standard error, which
// everything the script runs then inherits.
CopyWithErrors::CopyWithErrors(const std::string& script)
    : errorFile_([] {
        char pattern[] = "/tmp/phus-stderr-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd >= 0) {
          close(fd);
        }
        return std::string(pattern);
      }()),
      child_(testsupport::Child::start(
          shellWithPhus("/bin/bash", "exec 2>'" + errorFile_ + "'; " + script))) {}

CopyWithErrors::~CopyWithErrors() { unlink(errorFile_.c_str()); }

std::string CopyWithErrors::errors() const {
  std::ifstream in(errorFile_, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Ended CopyWithErrors::finish() {
  // End of input comes first, so that a copy waiting at a prompt can go on to its end. The error
  // file is read after that end, when the copy has written all it will.
  child_.closeInput();
  Ended ended;
  ended.status = child_.finish(kEndBound);
  ended.output = child_.output();
  ended.errors = errors();
  return ended;
}

// The temporary lives until the result is built, so its error file is read before the destructor
// unlinks it.
Ended runToEnd(const std::string& script) { return CopyWithErrors(script).finish(); }

}  // namespace battery
