// Output files (files/OutputFile.h) on the real file system: what is left at
// the name and beside it after each way a write can end, and what a name that
// is not a plain file, or a link, or a planted object, is left as.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "files/OutputFile.h"
#include "tests/support/Text.h"

namespace {

std::string contentsOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void put(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = testing::TempDir() + "output-file-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    const std::string remove = "rm -rf '" + dir_ + "'";
    static_cast<void>(std::system(remove.c_str()));
  }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }
  std::set<std::string> entries() const { return testsupport::listDirectory(dir_); }

  std::string dir_;
};

// The name holds the old contents (or nothing) until the commit, and the new
// ones after it; only one file lies beside it meanwhile, and none after.
TEST_F(OutputFileTest, TheNameTakesTheContentsOnlyWhenWhole) {
  for (const bool existed : {false, true}) {
    const std::string name = at("page.html");
    if (existed) {
      put(name, "old");
    }
    files::OutputFile file(name);
    ASSERT_TRUE(file.open()) << file.failure();
    file.stream() << std::string(200000, 'x');
    EXPECT_EQ(entries().size(), existed ? 2U : 1U) << "existed " << existed;
    EXPECT_EQ(contentsOf(name), existed ? "old" : "") << "existed " << existed;
    ASSERT_TRUE(file.commit()) << file.failure();
    EXPECT_EQ(contentsOf(name), std::string(200000, 'x')) << "existed " << existed;
    EXPECT_EQ(entries(), std::set<std::string>{"page.html"}) << "existed " << existed;
    ASSERT_EQ(std::remove(name.c_str()), 0) << name;
  }
}

TEST_F(OutputFileTest, AFileNotCommittedLeavesTheNameAsItWas) {
  put(at("kept.svg"), "old");
  {
    files::OutputFile discarded(at("kept.svg"));
    ASSERT_TRUE(discarded.open());
    discarded.stream() << "new";
    discarded.discard();
    files::OutputFile dropped(at("kept.svg"));
    ASSERT_TRUE(dropped.open());
    dropped.stream() << "new";
  }
  EXPECT_EQ(contentsOf(at("kept.svg")), "old");
  EXPECT_EQ(entries(), std::set<std::string>{"kept.svg"});
}

// In a process of its own (it lowers the file size limit): writes past the
// limit and ends with 0 when the commit failed, its reason on standard error.
[[noreturn]] void writePastTheFileSizeLimit(const std::string& name) {
  files::ignoreFileSizeSignal();
  const rlimit limit{4096, 4096};
  setrlimit(RLIMIT_FSIZE, &limit);
  files::OutputFile file(name);
  if (!file.open()) {
    std::cerr << "open: " << file.failure();
    std::_Exit(2);
  }
  file.stream() << std::string(100000, 'x');
  const bool committed = file.commit();
  std::cerr << file.failure();
  std::_Exit(committed ? 3 : 0);
}

// The file size limit: the write fails with its reason instead of the process
// ending by SIGXFSZ, and the old file stays.
TEST_F(OutputFileTest, AWritePastTheFileSizeLimitFailsAndLeavesTheOldFile) {
  const std::string name = at("big.html");
  put(name, "old");
  EXPECT_EXIT(writePastTheFileSizeLimit(name), ::testing::ExitedWithCode(0),
              "cannot write " + name + ": File too large");
  EXPECT_EQ(contentsOf(name), "old");
  EXPECT_EQ(entries(), std::set<std::string>{"big.html"});
}

TEST_F(OutputFileTest, ADirectoryIsRefused) {
  ASSERT_EQ(mkdir(at("d").c_str(), 0700), 0);
  files::OutputFile file(at("d"));
  EXPECT_FALSE(file.open());
  EXPECT_EQ(file.failure(), "cannot write " + at("d") + ": Is a directory");
}

// What is not a regular file is written in place and stays what it was.
TEST_F(OutputFileTest, DevicesAndFifosAreWrittenInPlaceAndStayWhatTheyWere) {
  ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
  std::string read;
  std::thread reader([&] { read = contentsOf(at("fifo")); });
  {
    files::OutputFile file(at("fifo"));
    ASSERT_TRUE(file.open()) << file.failure();
    file.stream() << "through the pipe";
    EXPECT_TRUE(file.commit()) << file.failure();
  }
  reader.join();
  EXPECT_EQ(read, "through the pipe");
  struct stat info {};
  ASSERT_EQ(lstat(at("fifo").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));

  if (geteuid() != 0) {
    GTEST_SKIP() << "making device nodes needs root";
  }
  const struct {
    const char* name;
    unsigned minor;  // of the memory devices, major 1
    bool writes;
  } devices[] = {{"null", 3, true}, {"full", 7, false}};
  for (const auto& device : devices) {
    ASSERT_EQ(mknod(at(device.name).c_str(), S_IFCHR | 0666, makedev(1, device.minor)), 0);
    files::OutputFile file(at(device.name));
    ASSERT_TRUE(file.open()) << file.failure();
    file.stream() << std::string(100000, 'x');
    EXPECT_EQ(file.commit(), device.writes) << device.name;
    if (!device.writes) {
      EXPECT_EQ(file.failure(), "cannot write " + at(device.name) + ": No space left on device");
    }
    ASSERT_EQ(lstat(at(device.name).c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode)) << device.name;
    EXPECT_EQ(info.st_rdev, makedev(1, device.minor)) << device.name;
  }
  EXPECT_EQ(entries(), (std::set<std::string>{"fifo", "full", "null"}));
}

// A link of ours is followed: what it leads to is replaced, the link stays.
// Another user's link, or one that leads nowhere, is refused.
TEST_F(OutputFileTest, ALinkIsFollowedOrRefusedButNeverReplaced) {
  ASSERT_EQ(mkdir(at("real").c_str(), 0700), 0);
  put(at("real/page.html"), "old");
  ASSERT_EQ(symlink("real/page.html", at("link.html").c_str()), 0);
  {
    files::OutputFile file(at("link.html"));
    ASSERT_TRUE(file.open()) << file.failure();
    file.stream() << "new";
    ASSERT_TRUE(file.commit()) << file.failure();
  }
  char target[100] = {};
  ASSERT_GT(readlink(at("link.html").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "real/page.html");
  EXPECT_EQ(contentsOf(at("real/page.html")), "new");
  EXPECT_EQ(testsupport::listDirectory(at("real")), std::set<std::string>{"page.html"});

  ASSERT_EQ(symlink("nowhere", at("dangling.html").c_str()), 0);
  files::OutputFile dangling(at("dangling.html"));
  EXPECT_FALSE(dangling.open());
  EXPECT_NE(dangling.failure().find("a symbolic link that leads nowhere"), std::string::npos)
      << dangling.failure();

  if (geteuid() != 0) {
    GTEST_SKIP() << "a link of another user needs root to make";
  }
  ASSERT_EQ(symlink("real/page.html", at("theirs.html").c_str()), 0);
  ASSERT_EQ(lchown(at("theirs.html").c_str(), 65534, 65534), 0);
  files::OutputFile theirs(at("theirs.html"));
  EXPECT_FALSE(theirs.open());
  EXPECT_EQ(theirs.failure(), "cannot write " + at("theirs.html") +
                                  ": a symbolic link of another user (65534), which is not "
                                  "followed");
  EXPECT_EQ(contentsOf(at("real/page.html")), "new");
}

// Links planted at every temporary name this process could choose, and at the
// one older programs used, lead to a victim's file: none is followed, and
// the victim keeps what it holds.
TEST_F(OutputFileTest, LinksPlantedAtTheTemporaryNamesAreNeverFollowed) {
  put(at("victim"), "the victim's");
  const std::string name = at("run.html");
  ASSERT_EQ(symlink(at("victim").c_str(), (name + ".partial").c_str()), 0);
  for (int count = 0; count < 2000; ++count) {
    const std::string planted =
        name + "." + std::to_string(getpid()) + "-" + std::to_string(count) + ".partial";
    ASSERT_EQ(symlink(at("victim").c_str(), planted.c_str()), 0);
  }
  files::OutputFile file(name);
  if (file.open()) {
    file.stream() << "the page";
    file.commit();
  }
  EXPECT_EQ(contentsOf(at("victim")), "the victim's");
  struct stat info {};
  ASSERT_EQ(lstat((name + ".partial").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

}  // namespace
