// phus-sim's output files at the system's limits and with names that could be
// turned against the person who runs it: the file size limit, a full disk, devices, FIFOs and links
// at the name, a link planted beside it. The cases that need root (another user, device nodes, a
// mount) are skipped with the reason otherwise.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/sim/PhusSimCommand.h"
#include "tests/support/Text.h"

namespace {

using simtest::Outcome;
using simtest::shell;

const std::string kSim = PHUS_SIM_PATH;

std::string contentsOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each output with what it takes on the command line, for a run of 0.2 h.
struct OutputCase {
  const char* option;
  const char* file;
};
constexpr OutputCase kOutputs[] = {
    {"--html", "run.html"}, {"--svg", "run.svg"}, {"--write-choices", "run.word"}};

class LimitsCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = "/tmp/phus-sim-limits-" + std::to_string(getpid()) + "-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    chmod(dir_.c_str(), 0755);
  }
  void TearDown() override {
    const std::string remove = "umount -q '" + dir_ + "' 2>/dev/null; rm -rf '" + dir_ + "'";
    static_cast<void>(std::system(remove.c_str()));
  }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }
  // phus-sim with `args` after the shell words `before`; its standard error
  // comes back, its output goes.
  Outcome sim(const std::string& before, const std::string& args) const {
    return shell("cd '" + dir_ + "' && " + before + " '" + kSim + "' " + args + " 2>&1 >/dev/null");
  }
  static bool root() { return geteuid() == 0; }

  std::string dir_;
};

// Past the file size limit a write fails (the signal is ignored), the output
// says so with 3, and the file named keeps what it held.
TEST_F(LimitsCliTest, TheFileSizeLimitEndsWith3AndLeavesTheOldFile) {
  for (const OutputCase& output : kOutputs) {
    std::ofstream(at(output.file)) << "older";
    const Outcome result = sim("ulimit -f 8; exec", std::string("--seed 1 --hours 2 ") +
                                                        output.option + " " + output.file);
    EXPECT_EQ(result.status, 3) << output.option << ":\n" << result.out;
    EXPECT_NE(result.out.find(std::string("cannot write ") + output.file + ": File too large"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(contentsOf(at(output.file)), "older") << output.option;
    EXPECT_EQ(testsupport::listDirectory(dir_).size(), 1U) << output.option << ": nothing beside";
    ASSERT_EQ(std::remove(at(output.file).c_str()), 0) << output.file;
  }
}

// A disk that fills up while an output is written: 3, and the older file
// stays whole.
TEST_F(LimitsCliTest, AFullDiskEndsWith3AndLeavesTheOldFile) {
  if (!root()) {
    GTEST_SKIP() << "needs root to mount a small file system";
  }
  for (const OutputCase& output : kOutputs) {
    const std::string file = output.file;
    std::string inside = "mount -t tmpfs -o size=12k tmpfs \"$1\" && cd \"$1\" && printf older > ";
    inside.append(file).append(" && \"$0\" --seed 1 --hours 2 ").append(output.option);
    inside.append(" ").append(file).append(" 2>&1 >/dev/null; echo status $?; ls -A; cat ");
    inside.append(file);
    std::string command = "unshare -m --propagation private sh -c '";
    command.append(inside).append("' '").append(kSim).append("' '").append(dir_).append("'");
    const Outcome result = shell(command);
    EXPECT_NE(result.out.find("cannot write " + file + ": No space left on device\nstatus 3\n"),
              std::string::npos)
        << output.option << ":\n"
        << result.out;
    // What the tmpfs held as it was unmounted: the older file alone.
    EXPECT_NE(result.out.find(std::string(output.file) + "\nolder"), std::string::npos)
        << output.option << ":\n"
        << result.out;
  }
}

// A page timed onto a device, written to a FIFO or through a link of the
// user's own: each stays what it was, and the link's file takes the page.
TEST_F(LimitsCliTest, DevicesFifosAndLinksAtTheNameStayWhatTheyWere) {
  if (!root()) {
    GTEST_SKIP() << "needs root to make device nodes";
  }
  ASSERT_EQ(mknod(at("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  ASSERT_EQ(mknod(at("full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
  ASSERT_EQ(mkfifo(at("fifo").c_str(), 0666), 0);
  std::ofstream(at("real.html")) << "older";
  ASSERT_EQ(symlink("real.html", at("link.html").c_str()), 0);

  EXPECT_EQ(sim("exec", "--seed 1 --hours 0.2 --html null").status, 0);
  const Outcome full = sim("exec", "--seed 1 --hours 0.2 --html full");
  EXPECT_EQ(full.status, 3) << full.out;
  EXPECT_NE(full.out.find("cannot write full: No space left on device"), std::string::npos)
      << full.out;
  // The reader gives up after a minute: a page that replaced the FIFO would
  // never reach it.
  const Outcome fifo =
      shell("cd '" + dir_ + "' && { timeout 60 sh -c 'wc -c < fifo' > fifo.count & } && '" + kSim +
            "' --seed 1 --hours 0.2 --html fifo >/dev/null && wait");
  EXPECT_EQ(fifo.status, 0) << fifo.out;
  EXPECT_GT(std::stoul("0" + contentsOf(at("fifo.count"))), 10000U);
  EXPECT_EQ(sim("exec", "--seed 1 --hours 0.2 --html link.html").status, 0);

  const struct {
    const char* name;
    mode_t type;
  } kept[] = {{"null", S_IFCHR}, {"full", S_IFCHR}, {"fifo", S_IFIFO}, {"link.html", S_IFLNK}};
  for (const auto& k : kept) {
    struct stat info {};
    ASSERT_EQ(lstat(at(k.name).c_str(), &info), 0) << k.name;
    EXPECT_EQ(info.st_mode & S_IFMT, k.type) << k.name << " was replaced";
  }
  EXPECT_EQ(contentsOf(at("real.html")).rfind("<!DOCTYPE html>", 0), 0U);
  EXPECT_EQ(
      testsupport::listDirectory(dir_),
      (std::set<std::string>{"fifo", "fifo.count", "full", "link.html", "null", "real.html"}));
}

// In a shared folder, another user plants a link where older versions put
// the page while drawing it, leading to a file of theirs... or of a victim.
// The page is drawn elsewhere; the victim's file keeps what it held.
TEST_F(LimitsCliTest, ALinkPlantedBesideTheNameChangesNothingOfAnotherUsers) {
  if (!root()) {
    GTEST_SKIP() << "needs root to make another user's files";
  }
  chmod(dir_.c_str(), 01777);
  std::ofstream(at("victim")) << "the victim's";
  ASSERT_EQ(chown(at("victim").c_str(), 65534, 65534), 0);
  ASSERT_EQ(symlink(at("victim").c_str(), at("run.html.partial").c_str()), 0);
  ASSERT_EQ(lchown(at("run.html.partial").c_str(), 65534, 65534), 0);
  const Outcome result = sim("exec", "--seed 1 --hours 0.2 --html run.html");
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(contentsOf(at("victim")), "the victim's");
  struct stat info {};
  ASSERT_EQ(lstat(at("run.html.partial").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(contentsOf(at("run.html")).rfind("<!DOCTYPE html>", 0), 0U);
}

}  // namespace
