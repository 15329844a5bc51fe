// phus-sim --house against what would break it: files that are no house,
// the compiler named with words or killed, a phus-sim killed while it
// builds, and another user who swaps the cache directory under it. Each test
// has a directory of its own for the houses and the cache.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/sim/PhusSimCommand.h"
#include "tests/support/Subprocess.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using simtest::Outcome;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Whether `pid` is a process that still runs (not gone, not a zombie).
bool running(pid_t pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

class HardenedHouseTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) /
           ("hardened-house-" + std::to_string(getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    house_ = (dir_ / "student" / "PHus.cc").string();
    writeFile(house_, readFile(PHUS_SOURCE_DIR "/parking/PHus.cc"));
  }
  void TearDown() override { fs::remove_all(dir_); }

  // phus-sim with `args`, standard error merged, the cache in `cache` (the
  // test's own unless given); `environment` goes before the command.
  Outcome phusSim(const std::vector<std::string>& args,
                  const std::string& environment = "env -u CXX", const std::string& cache = "") {
    return simtest::shell("XDG_CACHE_HOME='" + (cache.empty() ? this->cache() : cache) + "' " +
                          environment + " '" PHUS_SIM_PATH "'" + simtest::words(args) + " 2>&1");
  }
  std::string cache() const { return (dir_ / "cache").string(); }

  std::vector<std::string> cacheEntries(const std::string& prefix) const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir_ / "cache" / "phus", error)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(prefix, 0) == 0) {
        names.push_back(name);
      }
    }
    return names;
  }

  fs::path dir_;
  std::string house_;
};

TEST_F(HardenedHouseTest, AFileThatIsNoHouseIsRefusedWithStatus2AndWhy) {
  const fs::path fifo = dir_ / "fifo.cc";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path big = dir_ / "big" / "PHus.cc";
  writeFile(big, std::string(size_t{600} * 1024, ' '));
  const fs::path headerFifo = dir_ / "odd" / "PHus.h";
  writeFile(dir_ / "odd" / "PHus.cc", readFile(house_));
  ASSERT_EQ(mkfifo(headerFifo.c_str(), 0600), 0);
  const struct {
    std::string file;
    std::string says;
  } kCases[] = {
      {dir_.string(), dir_.string() + " is a directory, not a house's source file"},
      {fifo.string(), fifo.string() + " is a FIFO, not a house's source file"},
      {"/dev/zero", "/dev/zero is a device, not a house's source file"},
      {big.string(), big.string() + " is larger than a house's source file may be (512 KiB)"},
      {(dir_ / "odd" / "PHus.cc").string(),
       headerFifo.string() + " is a FIFO, not a house's source file"},
      {(dir_ / "none.cc").string(),
       "cannot read the house " + (dir_ / "none.cc").string() + ": No such file or directory"},
  };
  for (const auto& c : kCases) {
    // A FIFO or a device read as a file would hang or never end: bounded.
    const Outcome outcome = phusSim({"--house", c.file, "--seed", "1"}, "timeout 60 env -u CXX");
    EXPECT_EQ(outcome.status, 2) << c.file << "\n" << outcome.out;
    EXPECT_NE(outcome.out.find("phus-sim: " + c.says + "\n"), std::string::npos) << c.file << "\n"
                                                                                 << outcome.out;
  }
  EXPECT_TRUE(cacheEntries("build-").empty());
}

TEST_F(HardenedHouseTest, TheCompilerIsNamedByWordsAndItsDeathBySignalIsSaid) {
  // As make runs it: the command's words, the first looked up on PATH.
  const Outcome words =
      phusSim({"--house", house_, "--seed", "1", "--hours", "0.01"}, "CXX='env c++ -O0'");
  EXPECT_EQ(words.status, 0) << words.out;
  EXPECT_EQ(cacheEntries("house-").size(), 1U) << words.out;

  const fs::path other = dir_ / "other" / "PHus.cc";
  writeFile(other, readFile(house_) + "\n// another house\n");
  const Outcome killed =
      phusSim({"--house", other.string(), "--seed", "1"}, "CXX=\"sh -c 'kill -KILL \\$\\$'\"");
  EXPECT_EQ(killed.status, 4) << killed.out;
  EXPECT_NE(killed.out.find("phus-sim: the C++ compiler 'sh' was killed by SIGKILL"),
            std::string::npos)
      << killed.out;
  EXPECT_EQ(killed.out.find("messages are above"), std::string::npos) << killed.out;

  const Outcome unclosed = phusSim({"--house", other.string(), "--seed", "1"}, "CXX=\"'c++\"");
  EXPECT_EQ(unclosed.status, 4) << unclosed.out;
  EXPECT_NE(unclosed.out.find("names no command (a quote is not closed"), std::string::npos)
      << unclosed.out;
  EXPECT_TRUE(cacheEntries("build-").empty());
}

// A phus-sim killed while its compiler runs leaves nothing running, and the
// build folder it leaves is removed by the next phus-sim that builds.
TEST_F(HardenedHouseTest, NothingRunsOnAfterAPhusSimKilledWhileItBuilds) {
  // A "compiler" that starts a child of its own, as g++ starts cc1plus, and
  // says who they are.
  const fs::path compiler = dir_ / "slow-compiler";
  const fs::path pids = dir_ / "pids";
  writeFile(compiler, "#!/bin/sh\nsleep 1000 &\necho $$ $! > '" + pids.string() + ".new'\nmv '" +
                          pids.string() + ".new' '" + pids.string() + "'\nwait\n");
  fs::permissions(compiler, fs::perms::owner_all);
  testsupport::Child sim = testsupport::Child::start(
      {"/bin/sh", "-c",
       "XDG_CACHE_HOME='" + cache() + "' CXX='" + compiler.string() +
           "' exec '" PHUS_SIM_PATH "' --house '" + house_ + "' --seed 1 2>&1"});
  sim.closeInput();
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!fs::exists(pids) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(fs::exists(pids)) << "the compiler did not start within 60 s\n" << sim.output();
  pid_t compilerPid = 0;
  pid_t childPid = 0;
  std::istringstream(readFile(pids)) >> compilerPid >> childPid;
  ASSERT_GT(childPid, 0);
  EXPECT_EQ(cacheEntries("build-").size(), 1U);
  sim.terminate();
  (void)sim.finish(10s);
  const auto gone = std::chrono::steady_clock::now() + 30s;
  while ((running(compilerPid) || running(childPid)) && std::chrono::steady_clock::now() < gone) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(running(compilerPid)) << "the compiler runs on after phus-sim was killed";
  EXPECT_FALSE(running(childPid)) << "the compiler's child runs on after phus-sim was killed";

  const Outcome next = phusSim({"--house", house_, "--seed", "1", "--hours", "0.01"});
  EXPECT_EQ(next.status, 0) << next.out;
  EXPECT_TRUE(cacheEntries("build-").empty()) << "the killed build's folder is still there";
}

TEST_F(HardenedHouseTest, ACacheRootThatOthersMayChangeIsRefused) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root, to give the cache root to another user";
  }
  const fs::path theirs = dir_ / "theirs";
  fs::create_directories(theirs);
  ASSERT_EQ(chown(theirs.c_str(), kNobody, kNogroup), 0);
  const fs::path open = dir_ / "open";
  fs::create_directories(open);
  fs::permissions(open, fs::perms::all);
  const fs::path sticky = dir_ / "sticky";
  fs::create_directories(sticky);
  fs::permissions(sticky, fs::perms::all | fs::perms::sticky_bit);
  const struct {
    fs::path root;
    int status;
    std::string says;
  } kCases[] = {
      {theirs, 4, "the cache root " + theirs.string() + " belongs to another user (uid 65534)"},
      {open, 4,
       "others may write to the cache root " + open.string() + " and it has no sticky bit"},
      {sticky, 0, ""},
  };
  for (const auto& c : kCases) {
    const Outcome outcome =
        phusSim({"--house", house_, "--seed", "1", "--hours", "0.01"}, "env -u CXX", c.root);
    EXPECT_EQ(outcome.status, c.status) << c.root << "\n" << outcome.out;
    EXPECT_NE(outcome.out.find(c.says), std::string::npos) << c.root << "\n" << outcome.out;
  }
}

// Another user, who may write the directory that holds the cache root,
// swaps the root with a directory of their own again and again
// (renameat2 with RENAME_EXCHANGE) while phus-sim runs a cached house: their
// runner must never run.
TEST_F(HardenedHouseTest, SwappingTheCacheUnderPhusSimNeverRunsTheSwappersCode) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root, to be two users: the swapper runs as nobody";
  }
  const fs::path shared = dir_ / "shared";
  const fs::path mine = shared / "mine";
  const fs::path evil = shared / "evil";
  const fs::path marker = dir_ / "the-swapper-ran";
  fs::create_directories(shared);
  ASSERT_EQ(chown(shared.c_str(), kNobody, kNogroup), 0);
  const Outcome first =
      phusSim({"--house", house_, "--seed", "1", "--hours", "0.001"}, "env -u CXX", mine);
  ASSERT_EQ(first.status, 0) << first.out;
  std::string runner;
  for (const auto& entry : fs::directory_iterator(mine / "phus")) {
    runner = entry.path().filename().string();
  }
  ASSERT_EQ(runner.rfind("house-", 0), 0U) << runner;
  // The swapper's directory: a cache of the same shape, its runner a script.
  fs::create_directories(evil / "phus");
  writeFile(evil / "phus" / runner, "#!/bin/sh\ntouch '" + marker.string() + "'\n");
  fs::permissions(evil / "phus" / runner, fs::perms::all);
  fs::permissions(dir_, fs::perms::all);  // the swapper may leave its mark
  for (const fs::path& path : {evil, evil / "phus", evil / "phus" / runner}) {
    ASSERT_EQ(chown(path.c_str(), kNobody, kNogroup), 0);
  }
  fs::permissions(evil / "phus", fs::perms::owner_all);

  const pid_t swapper = fork();
  ASSERT_GE(swapper, 0);
  if (swapper == 0) {
    if (setgroups(0, nullptr) != 0 || setresgid(kNogroup, kNogroup, kNogroup) != 0 ||
        setresuid(kNobody, kNobody, kNobody) != 0) {
      _exit(1);
    }
    for (;;) {
      (void)renameat2(AT_FDCWD, mine.c_str(), AT_FDCWD, evil.c_str(), RENAME_EXCHANGE);
    }
  }
  int refused = 0;
  int ran = 0;
  for (int round = 0; round < 300 && !fs::exists(marker); ++round) {
    const Outcome outcome =
        phusSim({"--house", house_, "--seed", "1", "--hours", "0.001"}, "env -u CXX", mine);
    refused += outcome.status == 4 ? 1 : 0;
    ran += outcome.status == 0 ? 1 : 0;
  }
  kill(swapper, SIGKILL);
  int status = 0;
  waitpid(swapper, &status, 0);
  EXPECT_FALSE(fs::exists(marker)) << "the swapper's runner ran as root";
  // Both sides of the race were met, so the loop tried the attack.
  EXPECT_GT(refused, 0) << "the swap never showed: the test tried nothing";
  EXPECT_GT(ran, 0) << "no run found the cache in place";
}

}  // namespace
