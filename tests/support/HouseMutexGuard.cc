#include "tests/support/HouseMutexGuard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/NamedMutex.h"
#include "platform/posix/NamedMutexPosix.h"
#include "tests/support/Text.h"

namespace testsupport {
namespace {

std::string joined(const std::string& directory, const std::string& name) {
  std::string path = directory;
  path += '/';
  path += name;
  return path;
}

// What `ls -l` would say of each entry that matters here: type and mode,
// owner, size.
std::string listing(const std::string& directory) {
  std::ostringstream out;
  for (const std::string& name : listDirectory(directory)) {
    struct stat info {};
    if (lstat(joined(directory, name).c_str(), &info) != 0) {
      continue;
    }
    out << "    " << (S_ISREG(info.st_mode) ? "file" : "other") << " mode " << std::oct
        << std::setw(4) << std::setfill('0') << (info.st_mode & 07777) << std::dec << " uid "
        << info.st_uid << " " << info.st_size << " bytes  " << name << "\n";
  }
  return out.str();
}

std::string commandLineOf(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/cmdline", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && text.back() == '\0') {
    text.pop_back();
  }
  for (char& c : text) {
    c = c == '\0' ? ' ' : c;
  }
  return text.empty() ? "(command line unreadable)" : text;
}

bool allDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The processes other than this one with a descriptor open on the file
// `target`. Compared by device and inode, so that a process in another mount
// namespace, whose /dev/shm is another file system with the same path, does
// not count.
std::vector<std::string> holdersOf(const struct stat& target) {
  std::vector<std::string> holders;
  const std::string self = std::to_string(getpid());
  for (const std::string& pid : listDirectory("/proc")) {
    if (!allDigits(pid) || pid == self) {
      continue;
    }
    const std::string fds = joined("/proc/" + pid, "fd");
    for (const std::string& fd : listDirectory(fds)) {
      struct stat info {};
      if (stat(joined(fds, fd).c_str(), &info) == 0 && info.st_dev == target.st_dev &&
          info.st_ino == target.st_ino) {
        holders.push_back("    pid " + pid + ": " + commandLineOf(pid) + "\n");
        break;
      }
    }
  }
  return holders;
}

// Ends the run before its first test rather than failing in GoogleTest's
// set-up: a failed set-up marks every test "[  SKIPPED ]", which ctest counts
// as skipped, not failed, and the suite would seem to pass.
class HouseMutexFree : public ::testing::Environment {
 public:
  void SetUp() override {
    const std::string trouble = houseMutexTrouble();
    if (!trouble.empty()) {
      std::cout << "[  FAILED  ] before the first test:\n" << trouble << std::flush;
      std::exit(1);
    }
  }
};

// Registered before main() runs, so that linking this file is all a suite
// needs; GoogleTest owns the environment.
[[maybe_unused]] ::testing::Environment* const kRegistered = ::testing::AddGlobalTestEnvironment(
    new HouseMutexFree);  // NOLINT(cppcoreguidelines-owning-memory)

}  // namespace

std::string houseMutexTrouble() {
  const std::string directory = platform::defaultMutexDirectory();
  const std::string file = directory + "/" + platform::mutexFileName(kHouseMutexName);
  const platform::OpenedMutex opened = platform::openOrCreateMutex(kHouseMutexName);
  std::ostringstream out;
  if (opened.handle == nullptr) {
    out << "The house's mutex '" << kHouseMutexName << "' cannot be opened in " << directory
        << ": something there is not a private object of this user, so phus would fail with\n"
           "'Error ved create mutex'. Look at it (ls -la "
        << directory << "):\n"
        << listing(directory);
    return out.str();
  }
  if (!opened.alreadyExisted) {
    platform::closeMutex(opened.handle);
    return "";
  }
  // Looked for while our own handle keeps the file in place.
  struct stat target {};
  const std::vector<std::string> holders =
      stat(file.c_str(), &target) == 0 ? holdersOf(target) : std::vector<std::string>{};
  platform::closeMutex(opened.handle);

  out << "Another process of this user has the house's mutex '" << kHouseMutexName
      << "' open (a phus left at its prompt?).\n"
         "Every run of phus in these tests would then write the remark line, so they cannot "
         "pass:\nend that process first, then run the tests again.\n"
      << "  ls -l " << directory << ":\n"
      << listing(directory) << "  processes with " << file << " open (from /proc/*/fd):\n";
  for (const std::string& holder : holders) {
    out << holder;
  }
  if (holders.empty()) {
    out << "    none visible here: look in other PID namespaces or containers of this user\n";
  }
  return out.str();
}

}  // namespace testsupport
