// The named mutex across real processes: each test works in a private
// directory of its own and drives mutex_tool processes through their stdin.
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
using testsupport::Child;
using testsupport::listDirectory;
using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;

// A mutex_tool process; ask() sends one command and returns its answer line.
class Tool {
 public:
  explicit Tool(const std::string& directory)
      : child_(Child::start({testsupport::executableDirectory() + "/mutex_tool", directory})) {}

  // The patience is only spent when the tool is stuck; a long command on a
  // starved machine may take far longer than usual and still be right.
  std::string ask(const std::string& command, std::chrono::milliseconds patience = 20s) {
    child_.send(command + "\n");
    const size_t answered = lines_ + 1;
    if (!child_.waitForOutput("\n", patience, answered)) {
      return "<no answer to '" + command + "'>";
    }
    const std::string& out = child_.output();
    size_t start = 0;
    for (size_t i = 0; i < lines_; ++i) {
      start = out.find('\n', start) + 1;
    }
    lines_ = answered;
    return out.substr(start, out.find('\n', start) - start);
  }

  void kill() {
    child_.kill(SIGKILL);
    child_.finish(20s);
  }
  // Ends the tool without closing its handles, as a crash would.
  int endInput() {
    child_.closeInput();
    return child_.finish(20s);
  }

 private:
  Child child_;
  size_t lines_ = 0;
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

TEST_F(NamedMutexTest, NameExistsWhileAnyHandleIsOpen) {
  Tool first(directory_);
  ASSERT_EQ(first.ask("open m"), "created");

  const platform::OpenedMutex a = open();
  ASSERT_NE(a.handle, nullptr);
  EXPECT_TRUE(a.alreadyExisted) << "another process has it open";
  const platform::OpenedMutex b = open();
  EXPECT_TRUE(b.alreadyExisted) << "a second handle in the same process";
  EXPECT_EQ(a.handle, b.handle);

  const platform::OpenedMutex other = open("other");
  EXPECT_FALSE(other.alreadyExisted) << "a different name is a different mutex";
  platform::closeMutex(other.handle);

  EXPECT_EQ(first.ask("close"), "closed");
  EXPECT_TRUE(platform::closeMutex(a.handle));
  Tool second(directory_);
  EXPECT_EQ(second.ask("open m"), "existed") << "handle b is still open here";
  EXPECT_TRUE(platform::closeMutex(b.handle));
  EXPECT_EQ(second.ask("close"), "closed");

  const platform::OpenedMutex again = open();
  EXPECT_FALSE(again.alreadyExisted) << "the last handle is gone, so the name is too";
  platform::closeMutex(again.handle);
  EXPECT_EQ(listDirectory(directory_), std::set<std::string>{})
      << "the last close removes the file";
}

TEST_F(NamedMutexTest, NameIsGoneHoweverTheLastHolderEnds) {
  struct Case {
    const char* how;
    std::function<void(Tool&)> end;
  };
  const Case cases[] = {
      {"close", [](Tool& tool) { EXPECT_EQ(tool.ask("close"), "closed"); }},
      {"exit without close", [](Tool& tool) { EXPECT_EQ(tool.endInput(), 0); }},
      {"SIGKILL while idle", [](Tool& tool) { tool.kill(); }},
      {"SIGKILL while owning",
       [](Tool& tool) {
         ASSERT_EQ(tool.ask("lock inf"), "signalled");
         tool.kill();
       }},
  };
  for (const Case& c : cases) {
    Tool tool(directory_);
    ASSERT_EQ(tool.ask("open m"), "created") << c.how;
    c.end(tool);
    const platform::OpenedMutex next = open();
    ASSERT_NE(next.handle, nullptr) << c.how;
    EXPECT_FALSE(next.alreadyExisted) << c.how;
    EXPECT_EQ(platform::waitForMutex(next.handle, 0), WaitResult::kSignalled)
        << c.how << ": a fresh mutex is free";
    EXPECT_TRUE(platform::releaseMutex(next.handle)) << c.how;
    platform::closeMutex(next.handle);
  }
}

TEST_F(NamedMutexTest, ExcludesBetweenProcesses) {
  // Two processes add to one shared number without any other protection;
  // every lost update shows in the total.
  const std::string counter = base_ + "/counter";
  const int64_t zero = 0;
  std::ofstream(counter, std::ios::binary).write(reinterpret_cast<const char*>(&zero), sizeof zero);
  Tool a(directory_);
  Tool b(directory_);
  ASSERT_EQ(a.ask("open m"), "created");
  ASSERT_EQ(b.ask("open m"), "existed");
  const std::string hammer = "hammer 3000 " + counter;
  std::string answerA;
  std::thread runA([&] { answerA = a.ask(hammer, 100s); });
  EXPECT_EQ(b.ask(hammer, 100s), "done");
  runA.join();
  EXPECT_EQ(answerA, "done");
  int64_t total = -1;
  std::ifstream(counter, std::ios::binary).read(reinterpret_cast<char*>(&total), sizeof total);
  EXPECT_EQ(total, 6000);
}

TEST_F(NamedMutexTest, KilledOwnerAbandonsIt) {
  Tool owner(directory_);
  ASSERT_EQ(owner.ask("open m"), "created");
  const platform::OpenedMutex here = open();
  ASSERT_EQ(owner.ask("lock inf"), "signalled");
  ASSERT_EQ(owner.ask("lock inf"), "signalled") << "recursive";
  EXPECT_EQ(platform::waitForMutex(here.handle, 0), WaitResult::kTimedOut);

  owner.kill();
  EXPECT_EQ(platform::waitForMutex(here.handle, platform::INFINITE), WaitResult::kAbandoned);
  EXPECT_TRUE(platform::releaseMutex(here.handle)) << "an abandoned mutex is owned once";
  EXPECT_FALSE(platform::releaseMutex(here.handle));
  EXPECT_EQ(platform::waitForMutex(here.handle, 1000), WaitResult::kSignalled)
      << "and usable afterwards";
  EXPECT_TRUE(platform::releaseMutex(here.handle));
  platform::closeMutex(here.handle);
}

TEST_F(NamedMutexTest, EndedOwnerThreadAbandonsIt) {
  // In this process ...
  const platform::OpenedMutex here = open();
  std::thread([&] {
    EXPECT_EQ(platform::waitForMutex(here.handle, platform::INFINITE), WaitResult::kSignalled);
  }).join();
  EXPECT_EQ(platform::waitForMutex(here.handle, 0), WaitResult::kAbandoned);
  EXPECT_TRUE(platform::releaseMutex(here.handle));

  // ... and in another process that lives on.
  Tool tool(directory_);
  ASSERT_EQ(tool.ask("open m"), "existed");
  ASSERT_EQ(tool.ask("thread-lock"), "signalled");
  EXPECT_EQ(platform::waitForMutex(here.handle, platform::INFINITE), WaitResult::kAbandoned);
  EXPECT_TRUE(platform::releaseMutex(here.handle));
  EXPECT_EQ(tool.ask("lock 0"), "signalled");
  EXPECT_EQ(tool.ask("unlock"), "released");
  platform::closeMutex(here.handle);
}

TEST_F(NamedMutexTest, TimedWaitRunsOutWhileAnotherOwnsIt) {
  Tool owner(directory_);
  ASSERT_EQ(owner.ask("open m"), "created");
  ASSERT_EQ(owner.ask("lock inf"), "signalled");
  const platform::OpenedMutex here = open();

  EXPECT_EQ(platform::waitForMutex(here.handle, 0), WaitResult::kTimedOut);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::waitForMutex(here.handle, 300), WaitResult::kTimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - before, 300ms) << "returned before the timeout";
  EXPECT_FALSE(platform::releaseMutex(here.handle)) << "a timed-out wait owns nothing";

  std::thread release([&] {
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(owner.ask("unlock"), "released");
  });
  EXPECT_EQ(platform::waitForMutex(here.handle, 20000), WaitResult::kSignalled);
  release.join();
  EXPECT_EQ(owner.ask("lock 50"), "timedout");
  EXPECT_TRUE(platform::releaseMutex(here.handle));
  EXPECT_EQ(owner.ask("lock 50"), "signalled");
  platform::closeMutex(here.handle);
}

TEST_F(NamedMutexTest, OnlyTheOwnerMayRelease) {
  const platform::OpenedMutex here = open();
  EXPECT_FALSE(platform::releaseMutex(here.handle)) << "nobody owns it";

  ASSERT_EQ(platform::waitForMutex(here.handle, 0), WaitResult::kSignalled);
  ASSERT_EQ(platform::waitForMutex(here.handle, 0), WaitResult::kSignalled);
  std::thread([&] { EXPECT_FALSE(platform::releaseMutex(here.handle)); }).join();
  Tool other(directory_);
  ASSERT_EQ(other.ask("open m"), "existed");
  EXPECT_EQ(other.ask("unlock"), "refused");

  EXPECT_TRUE(platform::releaseMutex(here.handle));
  EXPECT_EQ(other.ask("lock 0"), "timedout") << "still owned once";
  EXPECT_TRUE(platform::releaseMutex(here.handle));
  EXPECT_FALSE(platform::releaseMutex(here.handle)) << "released as often as taken";
  EXPECT_EQ(other.ask("lock 0"), "signalled");
  EXPECT_EQ(other.ask("unlock"), "released");
  platform::closeMutex(here.handle);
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
