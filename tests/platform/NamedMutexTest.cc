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
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/NamedMutex.h"
#include "platform/posix/NamedMutexPosix.h"
#include "tests/platform/ToolProcess.h"
#include "tests/support/Subprocess.h"
#include "tests/support/Text.h"

namespace {

using platform::WaitResult;
using testsupport::listDirectory;
using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;

// A mutex_tool process on the name "m" in a test's own directory.
class Tool : public mutextool::ToolProcess {
 public:
  explicit Tool(const std::string& directory) : ToolProcess("m", directory) {}
};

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
  const platform::OpenedMutex tooLong = open(std::string(platform::kMaxMutexNameBytes + 1, 'x'));
  EXPECT_EQ(tooLong.handle, nullptr);
  EXPECT_EQ(tooLong.failure, "mutex name of 81 bytes: at most 80 are allowed");
}

// Objects at the mutex's places that are not our own private ones are refused
// and left exactly as they were.
TEST_F(NamedMutexTest, RefusesObjectsThatAreNotOurs) {
  const bool root = geteuid() == 0;
  struct Case {
    const char* what;
    bool needsRoot;
    std::function<void(const std::string& dir, const std::string& file)> plant;
    const char* reason;  // what the failure says after the file's path
  };
  const std::string file = "m-m";  // where the name "m" lives
  const Case cases[] = {
      {"symlink to a file of ours", false,
       [](const std::string& dir, const std::string& f) {
         std::ofstream(dir + "/target") << "keep";
         symlink((dir + "/target").c_str(), (dir + "/" + f).c_str());
       },
       "a symbolic link, not a file of ours"},
      {"dangling symlink", false,
       [](const std::string& dir, const std::string& f) {
         symlink((dir + "/nowhere").c_str(), (dir + "/" + f).c_str());
       },
       "a symbolic link, not a file of ours"},
      {"fifo", false,
       [](const std::string& dir, const std::string& f) { mkfifo((dir + "/" + f).c_str(), 0600); },
       "not a regular file"},
      {"file with mode 0666", false,
       [](const std::string& dir, const std::string& f) {
         std::ofstream(dir + "/" + f) << "keep";
         chmod((dir + "/" + f).c_str(), 0666);
       },
       "file has group or other rights (mode 0666)"},
      {"file with a second link", false,
       [](const std::string& dir, const std::string& f) {
         std::ofstream(dir + "/target") << "keep";
         chmod((dir + "/target").c_str(), 0600);
         link((dir + "/target").c_str(), (dir + "/" + f).c_str());
       },
       "file has 2 links, not 1"},
      {"directory", false,
       [](const std::string& dir, const std::string& f) { mkdir((dir + "/" + f).c_str(), 0700); },
       "opening: Is a directory"},
      {"file of another user", true,
       [](const std::string& dir, const std::string& f) {
         std::ofstream(dir + "/" + f) << "keep";
         chmod((dir + "/" + f).c_str(), 0600);
         chown((dir + "/" + f).c_str(), kNobody, kNobody);
       },
       "file belongs to user 65534 (nobody)"},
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

    const platform::OpenedMutex refused = open("m");
    EXPECT_EQ(refused.handle, nullptr) << c.what;
    const std::string told = directory_ + "/" + file + ": " + c.reason;
    EXPECT_EQ(refused.failure.substr(0, told.size()), told) << c.what;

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
    const char* reason;  // what the failure says after the directory's path
  };
  const Case cases[] = {
      {"symlink to a private directory of ours", false,
       [](const std::string& dir, const std::string& base) {
         mkdir((base + "/real").c_str(), 0700);
         symlink((base + "/real").c_str(), dir.c_str());
       },
       "a symbolic link, not a directory of ours"},
      {"directory with group rights", false,
       [](const std::string& dir, const std::string&) {
         mkdir(dir.c_str(), 0700);
         chmod(dir.c_str(), 0750);
       },
       "directory has group or other rights (mode 0750)"},
      {"directory with other rights", false,
       [](const std::string& dir, const std::string&) {
         mkdir(dir.c_str(), 0700);
         chmod(dir.c_str(), 0703);
       },
       "directory has group or other rights (mode 0703)"},
      {"regular file", false,
       [](const std::string& dir, const std::string&) { std::ofstream(dir) << "keep"; },
       "opening the directory: Not a directory"},
      {"directory of another user", true,
       [](const std::string& dir, const std::string&) {
         mkdir(dir.c_str(), 0700);
         chown(dir.c_str(), kNobody, kNobody);
       },
       "directory belongs to user 65534 (nobody), not to this user"},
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

    const platform::OpenedMutex refused = open("m");
    EXPECT_EQ(refused.handle, nullptr) << c.what;
    const std::string told = directory_ + ": " + c.reason;
    EXPECT_EQ(refused.failure.substr(0, told.size()), told) << c.what;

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

TEST_F(NamedMutexTest, CreatesItsObjectsPrivateWhateverTheUmask) {
  // A file that takes the umask's mode (0400 under 0277) shuts every other
  // copy out; a directory that does (0000 under 0777) cannot even be read.
  for (const mode_t mask : {0000, 0277, 0777}) {
    std::system(("rm -rf '" + directory_ + "'").c_str());
    const mode_t saved = umask(mask);
    const platform::OpenedMutex opened = open();
    umask(saved);
    ASSERT_NE(opened.handle, nullptr) << std::oct << mask << ": " << opened.failure;
    struct stat dir {};
    ASSERT_EQ(stat(directory_.c_str(), &dir), 0);
    EXPECT_EQ(dir.st_mode & 07777, 0700U) << std::oct << mask;
    struct stat file {};
    ASSERT_EQ(stat((directory_ + "/" + platform::mutexFileName("m")).c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 07777, 0600U) << std::oct << mask;
    platform::closeMutex(opened.handle);
  }
}

// A process started with some of its standard descriptors closed: what it
// opens for the mutex must not take their numbers, or a write to "standard
// error" lands in the live mutex.
TEST_F(NamedMutexTest, ClosedStandardDescriptorsStayClosedAndCannotReachTheMutex) {
  const std::string file = directory_ + "/" + platform::mutexFileName("m");
  const std::vector<std::vector<int>> closedSets = {{0}, {2}, {0, 2}};
  for (const std::vector<int>& closed : closedSets) {
    std::system(("rm -rf '" + directory_ + "'").c_str());
    const testsupport::ChildResult result = testsupport::runInChild(
        [&] {
          for (const int fd : closed) {
            close(fd);
          }
          const platform::OpenedMutex opened = open();
          std::string report = opened.handle != nullptr ? "opened" : "failed: " + opened.failure;
          for (const int fd : closed) {
            report += " " + std::to_string(fd) + (fcntl(fd, F_GETFD) < 0 ? ":closed" : ":taken");
            // What a library would write to a closed standard error.
            const std::string junk(64, '\xFF');
            static_cast<void>(write(fd, junk.data(), junk.size()));
          }
          report += " " + readFile(file).substr(0, 4);
          report += platform::waitForMutex(opened.handle, 0) == WaitResult::kSignalled &&
                            platform::releaseMutex(opened.handle)
                        ? " usable"
                        : " broken";
          std::cout << report << std::flush;
          platform::closeMutex(opened.handle);
        },
        20s);
    std::string expected = "opened";
    for (const int fd : closed) {
      expected += " " + std::to_string(fd) + ":closed";
    }
    expected += " MLEQ usable";
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, expected);
  }
}

// The file removed while a process has it open, and a new one made at the
// name by another: the first process's close must not remove the new one, and
// a further handle it opens meanwhile is told.
TEST_F(NamedMutexTest, ARemovedFileIsToldAndTheOneNowAtTheNameIsLeftAlone) {
  const std::string file = directory_ + "/" + platform::mutexFileName("m");
  Tool first(directory_);
  ASSERT_EQ(first.ask("open"), "created");
  ASSERT_EQ(unlink(file.c_str()), 0);
  const platform::OpenedMutex here = open();
  ASSERT_NE(here.handle, nullptr) << here.failure;
  EXPECT_FALSE(here.alreadyExisted) << "a second mutex: nothing can find the first one";

  EXPECT_EQ(first.ask("close"), "closed");
  EXPECT_EQ(listDirectory(directory_), std::set<std::string>{"m-m"}) << "ours was removed";
  Tool second(directory_);
  EXPECT_EQ(second.ask("open"), "existed");
  EXPECT_EQ(second.ask("close"), "closed");
  platform::closeMutex(here.handle);

  // In one process: the notice comes at the next open of the name and again
  // at its last close, on standard error.
  const testsupport::ChildResult result = testsupport::runInChild(
      [&] {
        dup2(STDOUT_FILENO, STDERR_FILENO);
        const platform::OpenedMutex a = open();
        unlink(file.c_str());
        const platform::OpenedMutex b = open();
        std::cout << (b.handle == a.handle ? "same handle\n" : "another handle\n") << std::flush;
        platform::closeMutex(b.handle);
        std::cout << "closed one\n" << std::flush;
        platform::closeMutex(a.handle);
      },
      20s);
  const std::string told =
      file +
      ": this process's mutex file was removed while in use; copies started since then "
      "use another mutex and are not excluded from this one\n";
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, told + "same handle\nclosed one\n" + told);
}

// A file that is in use but damaged (cut short or overwritten by hand while
// copies run; they may crash at their next touch, which we do not guard) is
// refused with the reason, and once its holders are gone the next opener
// starts the mutex afresh.
TEST_F(NamedMutexTest, AFileInUseThatIsDamagedIsRefusedAndLaterMadeAnew) {
  const std::string file = directory_ + "/" + platform::mutexFileName("m");
  struct Case {
    const char* what;
    std::function<void()> damage;
    const char* reason;
  };
  const Case cases[] = {
      {"cut short", [&] { ASSERT_EQ(truncate(file.c_str(), 0), 0); },
       ": in use, but has 0 bytes, not 4096"},
      {"overwritten",
       [&] {
         const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(write(fd, "junk", 4), 4);
         close(fd);
       },
       ": in use, but holds no mutex of this layout"},
  };
  for (const Case& c : cases) {
    Tool holder(directory_);
    ASSERT_EQ(holder.ask("open"), "created") << c.what;
    c.damage();
    const platform::OpenedMutex refused = open();
    EXPECT_EQ(refused.handle, nullptr) << c.what;
    EXPECT_EQ(refused.failure, file + c.reason) << c.what;

    holder.kill();
    const platform::OpenedMutex next = open();
    ASSERT_NE(next.handle, nullptr) << c.what << ": " << next.failure;
    EXPECT_FALSE(next.alreadyExisted) << c.what;
    EXPECT_EQ(platform::waitForMutex(next.handle, 0), WaitResult::kSignalled) << c.what;
    EXPECT_TRUE(platform::releaseMutex(next.handle)) << c.what;
    platform::closeMutex(next.handle);
  }
}

}  // namespace
