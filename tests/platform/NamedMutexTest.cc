// What only the POSIX named mutex has: its private directory, the files in it
// and how it refuses what is not its own. Each test works in a directory of
// its own. The semantics shared with Windows are in MutexSemanticsTest.cc.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/NamedMutex.h"
#include "tests/support/Subprocess.h"
#include "tests/support/Text.h"

namespace {

using platform::WaitResult;
using testsupport::listDirectory;
using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;

class NamedMutexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/named-mutex-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base_ = pattern;
    directory_ = base_ + "/ns";
  }
  void TearDown() override { std::system(("rm -rf '" + base_ + "'").c_str()); }

  platform::OpenedMutex open(const std::string& name = "m") {
    return platform::openOrCreateMutexIn(directory_, name);
  }

  std::string base_;
  std::string directory_;
};

// The contents of a regular file (not through a symlink); empty otherwise, so
// that a planted fifo is never opened.
std::string readFile(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return {};
  }
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(NamedMutexTest, OneHandlePerNameInAProcessAndNoFileAfterTheLastClose) {
  const platform::OpenedMutex a = open();
  const platform::OpenedMutex b = open();
  ASSERT_NE(a.handle, nullptr);
  EXPECT_TRUE(b.alreadyExisted);
  EXPECT_EQ(a.handle, b.handle) << "one mapping per name per process";
  EXPECT_TRUE(platform::closeMutex(a.handle));
  EXPECT_EQ(listDirectory(directory_), std::set<std::string>{"m-m"}) << "b is still open";
  EXPECT_TRUE(platform::closeMutex(b.handle));
  EXPECT_EQ(listDirectory(directory_), std::set<std::string>{})
      << "the last close removes the file";
}

TEST_F(NamedMutexTest, NamesCannotLeaveTheDirectory) {
  const char* const names[] = {"../escape", "a/b", ".", "..", "", "/etc/passwd", "x\n\xFF"};
  for (const char* name : names) {
    const platform::OpenedMutex opened = open(name);
    ASSERT_NE(opened.handle, nullptr) << "'" << name << "'";
    EXPECT_FALSE(opened.alreadyExisted) << "'" << name << "' is its own name";
  }
  EXPECT_EQ(listDirectory(base_), std::set<std::string>{"ns"}) << "nothing beside the directory";
  for (const std::string& file : listDirectory(directory_)) {
    EXPECT_EQ(
        file.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-%"),
        std::string::npos)
        << file;
  }
  EXPECT_EQ(listDirectory(directory_).size(), std::size(names));
  EXPECT_EQ(open(std::string(platform::kMaxMutexNameBytes + 1, 'x')).handle, nullptr) << "too long";
}

// Objects at the mutex's places that are not our own private ones are refused
// and left exactly as they were.
TEST_F(NamedMutexTest, RefusesObjectsThatAreNotOurs) {
  const bool root = geteuid() == 0;
  struct Case {
    const char* what;
    bool needsRoot;
    std::function<void(const std::string& dir, const std::string& file)> plant;
  };
  const std::string file = "m-m";  // where the name "m" lives
  const Case cases[] = {
      {"symlink to a file of ours", false,
       [](const std::string& dir, const std::string& f) {
         std::ofstream(dir + "/target") << "keep";
         symlink((dir + "/target").c_str(), (dir + "/" + f).c_str());
       }},
      {"dangling symlink", false,
       [](const std::string& dir, const std::string& f) {
         symlink((dir + "/nowhere").c_str(), (dir + "/" + f).c_str());
       }},
      {"fifo", false,
       [](const std::string& dir, const std::string& f) { mkfifo((dir + "/" + f).c_str(), 0600); }},
      {"file with mode 0666", false,
       [](const std::string& dir, const std::string& f) {
         std::ofstream(dir + "/" + f) << "keep";
         chmod((dir + "/" + f).c_str(), 0666);
       }},
      {"file with a second link", false,
       [](const std::string& dir, const std::string& f) {
         std::ofstream(dir + "/target") << "keep";
         chmod((dir + "/target").c_str(), 0600);
         link((dir + "/target").c_str(), (dir + "/" + f).c_str());
       }},
      {"directory", false,
       [](const std::string& dir, const std::string& f) { mkdir((dir + "/" + f).c_str(), 0700); }},
      {"file of another user", true,
       [](const std::string& dir, const std::string& f) {
         std::ofstream(dir + "/" + f) << "keep";
         chmod((dir + "/" + f).c_str(), 0600);
         chown((dir + "/" + f).c_str(), kNobody, kNobody);
       }},
  };
  std::string notRun;  // the rows that need root, when it is missing
  for (const Case& c : cases) {
    if (c.needsRoot && !root) {
      notRun += " '" + std::string(c.what) + "'";
      continue;
    }
    std::system(("rm -rf '" + directory_ + "'").c_str());
    ASSERT_EQ(mkdir(directory_.c_str(), 0700), 0);
    c.plant(directory_, file);
    const std::string before =
        readFile(directory_ + "/target") + "|" + readFile(directory_ + "/" + file);
    struct stat planted {};
    ASSERT_EQ(lstat((directory_ + "/" + file).c_str(), &planted), 0) << c.what;

    EXPECT_EQ(open("m").handle, nullptr) << c.what;

    struct stat after {};
    ASSERT_EQ(lstat((directory_ + "/" + file).c_str(), &after), 0) << c.what << ": deleted";
    EXPECT_EQ(after.st_ino, planted.st_ino) << c.what;
    EXPECT_EQ(after.st_mode, planted.st_mode) << c.what;
    EXPECT_EQ(after.st_size, planted.st_size) << c.what;
    EXPECT_EQ(readFile(directory_ + "/target") + "|" + readFile(directory_ + "/" + file), before)
        << c.what;
    EXPECT_EQ(listDirectory(directory_ + "/nowhere"), std::set<std::string>{}) << c.what;
  }
  if (!notRun.empty() && !HasFailure()) {
    GTEST_SKIP() << "needs root to chown; the other rows passed, not run:" << notRun;
  }
}

TEST_F(NamedMutexTest, RefusesADirectoryThatIsNotOurPrivateOne) {
  const bool root = geteuid() == 0;
  struct Case {
    const char* what;
    bool needsRoot;
    std::function<void(const std::string& dir, const std::string& base)> plant;
  };
  const Case cases[] = {
      {"symlink to a private directory of ours", false,
       [](const std::string& dir, const std::string& base) {
         mkdir((base + "/real").c_str(), 0700);
         symlink((base + "/real").c_str(), dir.c_str());
       }},
      {"directory with group rights", false,
       [](const std::string& dir, const std::string&) {
         mkdir(dir.c_str(), 0700);
         chmod(dir.c_str(), 0750);
       }},
      {"directory with other rights", false,
       [](const std::string& dir, const std::string&) {
         mkdir(dir.c_str(), 0700);
         chmod(dir.c_str(), 0703);
       }},
      {"regular file", false,
       [](const std::string& dir, const std::string&) { std::ofstream(dir) << "keep"; }},
      {"directory of another user", true,
       [](const std::string& dir, const std::string&) {
         mkdir(dir.c_str(), 0700);
         chown(dir.c_str(), kNobody, kNobody);
       }},
  };
  std::string notRun;  // the rows that need root, when it is missing
  for (const Case& c : cases) {
    if (c.needsRoot && !root) {
      notRun += " '" + std::string(c.what) + "'";
      continue;
    }
    std::system(("rm -rf '" + directory_ + "' '" + base_ + "/real'").c_str());
    c.plant(directory_, base_);
    struct stat planted {};
    ASSERT_EQ(lstat(directory_.c_str(), &planted), 0) << c.what;

    EXPECT_EQ(open("m").handle, nullptr) << c.what;

    struct stat after {};
    ASSERT_EQ(lstat(directory_.c_str(), &after), 0) << c.what;
    EXPECT_EQ(after.st_mode, planted.st_mode) << c.what << ": rights changed";
    EXPECT_EQ(after.st_uid, planted.st_uid) << c.what;
    EXPECT_EQ(listDirectory(base_ + "/real"), std::set<std::string>{}) << c.what << ": followed";
    if (S_ISDIR(after.st_mode)) {
      EXPECT_EQ(listDirectory(directory_), std::set<std::string>{}) << c.what << ": wrote into it";
    }
  }
  if (!notRun.empty() && !HasFailure()) {
    GTEST_SKIP() << "needs root to chown; the other rows passed, not run:" << notRun;
  }
}

TEST_F(NamedMutexTest, CreatesItsDirectoryPrivate) {
  umask(0);
  const platform::OpenedMutex opened = open();
  umask(022);
  ASSERT_NE(opened.handle, nullptr);
  struct stat dir {};
  ASSERT_EQ(stat(directory_.c_str(), &dir), 0);
  EXPECT_EQ(dir.st_mode & 07777, 0700U);
  struct stat file {};
  ASSERT_EQ(stat((directory_ + "/m-m").c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 07777, 0600U);
  platform::closeMutex(opened.handle);
}

}  // namespace
