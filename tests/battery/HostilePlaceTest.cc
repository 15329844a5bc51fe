// Objects that are not the program's own at the real place of the house's
// mutex: its file and its per-user directory. Each must be refused with the
// create-mutex error and exit 1, and left exactly as it was: not followed, not
// truncated, not deleted, not fixed. The real directory is put back after
// every case, so that the runs after this test find it as they always do.
//
// Cases that need another user's object are made by chown to nobody, which
// needs root; without root the test runs the others and is reported as
// skipped, naming the cases it left out.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/battery/Battery.h"
#include "tests/support/Subprocess.h"
#include "tests/support/Text.h"

namespace battery {
namespace {

using testsupport::Child;
using testsupport::listDirectory;

constexpr uid_t kNobody = 65534;

std::string refusedLog() {
  const std::string name(kMutexName);
  return "test\nCreateMutex '" + name + "'\nError ved create mutex '" + name + "'\n";
}

// Everything about a path that the program must leave alone, taken without
// following it: the inode and its metadata, a symlink's target, a regular
// file's bytes, a directory's names. A fifo is never opened.
std::string snapshot(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) {
    return path + ": " + std::strerror(errno);
  }
  std::ostringstream out;
  out << path << ": inode " << info.st_ino << " mode " << std::oct << info.st_mode << std::dec
      << " owner " << info.st_uid << ":" << info.st_gid << " links " << info.st_nlink << " size "
      << info.st_size << " mtime " << info.st_mtim.tv_sec << "." << info.st_mtim.tv_nsec;
  if (S_ISLNK(info.st_mode)) {
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    out << " -> " << std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
  } else if (S_ISREG(info.st_mode)) {
    std::ifstream in(path, std::ios::binary);
    out << " bytes [" << std::string(std::istreambuf_iterator<char>(in), {}) << "]";
  } else if (S_ISDIR(info.st_mode)) {
    out << " names [";
    for (const std::string& name : listDirectory(path)) {
      out << name << " ";
    }
    out << "]";
  }
  return out.str();
}

void writeFile(const std::string& path, mode_t mode) {
  std::ofstream(path, std::ios::binary) << "ours, keep\n";
  chmod(path.c_str(), mode);
}

// A planted object and how to take it away again. undo() runs whatever
// happened in between, so that a failed case does not spoil the next ones.
struct Case {
  const char* what;
  bool needsRoot;
  std::function<void()> plant;
  std::function<void()> undo;
  std::vector<std::string> watched;  // paths whose snapshots must not change
};

class HostilePlaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(waitUntilHouseMutexUnused(60s)) << "another process has the house's mutex open";
    directory_ = mutexDirectory();
    file_ = mutexFile();
    // The normal state: the private directory there and no file for the name
    // (a stale one, left by a killed run, goes; its next opener would start it
    // afresh anyway).
    mkdir(directory_.c_str(), 0700);
    struct stat info {};
    ASSERT_EQ(lstat(directory_.c_str(), &info), 0) << directory_;
    ASSERT_TRUE(S_ISDIR(info.st_mode) && (info.st_mode & 077) == 0 && info.st_uid == geteuid())
        << directory_ << " is not in its normal state: " << snapshot(directory_);
    normal_ = info;
    unlink(file_.c_str());
    char pattern[] = "/tmp/phus-hostile-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    ours_ = pattern;
  }

  void TearDown() override {
    std::system(("rm -rf '" + ours_ + "'").c_str());
    if (!notRun_.empty() && !HasFailure()) {
      GTEST_SKIP() << "needs root to chown to nobody; the other cases passed, not run:" << notRun_;
    }
  }

  // Plants each case, runs the program against it and takes it away.
  void runCases(const std::vector<Case>& cases) {
    const bool root = geteuid() == 0;
    for (const Case& c : cases) {
      if (c.needsRoot && !root) {
        notRun_ += " '" + std::string(c.what) + "'";
        continue;
      }
      struct Undo {
        const Case& c;
        ~Undo() { c.undo(); }
      };
      {
        c.plant();
        const Undo undo{c};
        std::vector<std::string> before;
        for (const std::string& path : c.watched) {
          before.push_back(snapshot(path));
        }

        Child run = Child::start(phusCommand(), testsupport::Console::kPipes, "/dev/null");
        EXPECT_EQ(run.finish(kEndBound), 1) << c.what;
        EXPECT_EQ(run.output(), refusedLog()) << c.what;

        for (size_t i = 0; i < c.watched.size(); ++i) {
          EXPECT_EQ(snapshot(c.watched[i]), before[i]) << c.what;
        }
      }
      // Back to normal before the next case.
      struct stat now {};
      ASSERT_EQ(lstat(directory_.c_str(), &now), 0) << c.what;
      ASSERT_EQ(now.st_ino, normal_.st_ino) << c.what << ": the real directory was not put back";
      ASSERT_EQ(now.st_mode, normal_.st_mode) << c.what;
      ASSERT_EQ(now.st_uid, normal_.st_uid) << c.what;
      ASSERT_NE(lstat(file_.c_str(), &now), 0) << c.what << ": " << snapshot(file_);
      ++ran_;
    }
  }

  std::string directory_;  // the real one
  std::string file_;       // the real place of the house's mutex file
  std::string ours_;       // a directory of ours elsewhere, for targets
  struct stat normal_ {};
  int ran_ = 0;
  std::string notRun_;  // the cases that need root, when it is missing
};

TEST_F(HostilePlaceTest, ObjectsAtTheFilePlaceAreRefusedAndLeftAlone) {
  const std::string target = ours_ + "/target";
  auto removeFile = [this] { unlink(file_.c_str()); };
  const std::vector<Case> cases = {
      {"a symlink to a file of ours",
       false,
       [&] {
         writeFile(target, 0600);
         symlink(target.c_str(), file_.c_str());
       },
       removeFile,
       {file_, target, directory_}},
      {"a fifo", false, [&] { mkfifo(file_.c_str(), 0600); }, removeFile, {file_, directory_}},
      {"a file with mode 0666",
       false,
       [&] { writeFile(file_, 0666); },
       removeFile,
       {file_, directory_}},
      {"a file of another user",
       true,
       [&] {
         writeFile(file_, 0600);
         chown(file_.c_str(), kNobody, kNobody);
       },
       removeFile,
       {file_, directory_}},
  };
  runCases(cases);
  std::cout << "[ battery  ] " << ran_ << " objects at the mutex's file place refused\n";
  EXPECT_EQ(freshRunProblem(), "") << "after the place was put back";
}

// Every name of the user lives in this directory, so these cases disturb any
// other test that opens a named mutex meanwhile: this test runs alone.
TEST_F(HostilePlaceTest, ADirectoryThatIsNotPrivatelyOursIsRefusedAndLeftAlone) {
  const std::string swapped = directory_ + ".hostile-test";
  const std::string elsewhere = ours_ + "/directory";
  // Exchanges the real directory and the symlink at `swapped` in one step, so
  // that there is no moment without something at the real place for another
  // process to create anew.
  auto exchange = [this, swapped] {
    return renameat2(AT_FDCWD, swapped.c_str(), AT_FDCWD, directory_.c_str(), RENAME_EXCHANGE) == 0;
  };
  const mode_t mode = normal_.st_mode & 07777;
  const uid_t uid = normal_.st_uid;
  const gid_t gid = normal_.st_gid;
  const std::vector<Case> cases = {
      {"the directory with group rights",
       false,
       [&] { chmod(directory_.c_str(), 0750); },
       [&] { chmod(directory_.c_str(), mode); },
       {directory_}},
      {"the directory with other rights",
       false,
       [&] { chmod(directory_.c_str(), 0701); },
       [&] { chmod(directory_.c_str(), mode); },
       {directory_}},
      {"the directory of another user",
       true,
       [&] { chown(directory_.c_str(), kNobody, kNobody); },
       [&] { chown(directory_.c_str(), uid, gid); },
       {directory_}},
      {"a symlink to a private directory of ours",
       false,
       [&] {
         mkdir(elsewhere.c_str(), 0700);
         symlink(elsewhere.c_str(), swapped.c_str());
         ASSERT_TRUE(exchange()) << std::strerror(errno);
       },
       [&] {
         struct stat info {};
         if (lstat(directory_.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
           exchange();
         }
         unlink(swapped.c_str());
       },
       {directory_, elsewhere, swapped}},
  };
  runCases(cases);
  std::cout << "[ battery  ] " << ran_ << " objects at the mutex's directory place refused\n";
  EXPECT_EQ(freshRunProblem(), "") << "after the directory was put back";
}

}  // namespace
}  // namespace battery
