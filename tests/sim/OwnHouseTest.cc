// phus-sim --house FILE as a student uses it: a copy of parking/PHus.cc,
// changed or not, built into a runner, cached, and checked over many seeds.
// Each test has a directory of its own for the houses and for the cache.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/Subprocess.h"

namespace {

using testsupport::Child;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Outcome {
  int status;
  std::string out;
};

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

// `from` replaced by `to` in `text`; fails the test when `from` is not there.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << "no '" << from << "' in the house";
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

class OwnHouseTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) /
           ("own-house-" + std::to_string(getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    realHouse_ = readFile(PHUS_SOURCE_DIR "/parking/PHus.cc");
    realHeader_ = readFile(PHUS_SOURCE_DIR "/parking/PHus.h");
    ASSERT_FALSE(realHouse_.empty());
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A house of the student's, in a directory of its own.
  std::string house(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / name / "PHus.cc";
    writeFile(path, text);
    return path.string();
  }

  // phus-sim with `args` and the cache in the test's directory, from `cwd`;
  // `environment` goes before the command. Standard error merged when
  // `withStderr`.
  Outcome phusSim(const std::vector<std::string>& args, bool withStderr = true,
                  const std::string& environment = "env -u CXX", const std::string& cwd = ".") {
    std::string command = "cd '" + cwd + "' && XDG_CACHE_HOME='" + cache().string() + "' " +
                          environment + " '" PHUS_SIM_PATH "'";
    for (const std::string& arg : args) {
      command += " '" + arg + "'";
    }
    command += withStderr ? " 2>&1" : " 2>/dev/null";
    return shell(command);
  }

  static Outcome shell(const std::string& command) {
    Child child = Child::start({"/bin/sh", "-c", command});
    child.closeInput();
    const int status = child.finish(300s);
    return {status, child.output()};
  }

  fs::path cache() const { return dir_ / "cache"; }

  // The runners kept in the cache.
  size_t runners() const {
    size_t count = 0;
    if (fs::exists(cache() / "phus")) {
      for (const auto& entry : fs::directory_iterator(cache() / "phus")) {
        count += entry.path().filename().string().rfind("house-", 0) == 0 ? 1 : 0;
      }
    }
    return count;
  }

  fs::path dir_;
  std::string realHouse_;
  std::string realHeader_;
};

TEST_F(OwnHouseTest, IfInsteadOfWhileIsCaughtAndItsReplayRunsFromAnywhere) {
  const std::string file = house(
      "if", replaced(realHouse_, "  while (biler >= pladser) {", "  if (biler >= pladser) {"));
  // Named relative to where the student is; the replay names it absolutely.
  const Outcome sweep =
      phusSim({"--house", "if/PHus.cc", "--seeds", "200"}, true, "env -u CXX", dir_.string());
  ASSERT_EQ(sweep.status, 1) << sweep.out;
  EXPECT_NE(sweep.out.find("phus-sim: building the house " + file), std::string::npos) << sweep.out;
  EXPECT_NE(sweep.out.find("house: " + file), std::string::npos) << sweep.out;
  std::smatch match;
  const std::regex failed(
      R"(seed (\d+): \d+ violations?, first at (.*)\n    replay: ((\S+) --seed )"
      R"((\d+) --house (\S+) --log --threads)\n)");
  ASSERT_TRUE(std::regex_search(sweep.out, match, failed)) << sweep.out;
  EXPECT_EQ(match[4].str(), PHUS_SIM_PATH) << "the replay must name phus-sim, not the runner";
  EXPECT_EQ(match[6].str(), file);
  EXPECT_EQ(runners(), 1U);

  // The replay, run as printed from another directory, uses the cached
  // runner and shows the same first violation.
  const Outcome replay =
      shell("cd / && XDG_CACHE_HOME='" + cache().string() + "' " + match[3].str() + " 2>&1");
  EXPECT_EQ(replay.status, 1);
  EXPECT_NE(replay.out.find("phus-sim: violation at " + match[2].str() + "\n"), std::string::npos)
      << replay.out.substr(0, 500);
  EXPECT_EQ(replay.out.find("building the house"), std::string::npos) << "not taken from the cache";

  // The page of that run names the house it ran.
  const std::string page = (dir_ / "run.html").string();
  EXPECT_EQ(phusSim({"--house", file, "--seed", match[1].str(), "--html", page}).status, 1);
  EXPECT_NE(readFile(page).find("--house " + file + " --html"), std::string::npos);
  EXPECT_EQ(runners(), 1U);
}

TEST_F(OwnHouseTest, UnchangedHouseAndOneWithStateOfItsOwnCheckClean) {
  const Outcome same = phusSim({"--house", house("same", realHouse_), "--seeds", "200"});
  EXPECT_EQ(same.status, 0) << same.out;
  EXPECT_NE(same.out.find("violations     0\n"), std::string::npos) << same.out;

  // An exercise may add state to the house: its PHus.h beside its PHus.cc
  // replaces ours for the car threads and the driver too.
  const std::string withState =
      house("state", replaced(realHouse_, "  ++biler;", "  ++biler;\n  ++indkoerte_;"));
  writeFile(fs::path(withState).parent_path() / "PHus.h",
            replaced(realHeader_, " private:\n", " private:\n  int indkoerte_ = 0;\n"));
  const Outcome state = phusSim({"--house", withState, "--seeds", "50"});
  EXPECT_EQ(state.status, 0) << state.out;
  EXPECT_EQ(runners(), 2U);
}

// A fault of no known pattern: the drive-in decides on a count it read before
// it took the mutex. Its story tells what the lines show (the house filled,
// the critical-section line said full, the car drove in all the same) and no
// drive-out that freed a place, which none did.
TEST_F(OwnHouseTest, HouseThatReadsTheCountBeforeTheMutexGetsTheStoryOfItsOwnLines) {
  std::string text = replaced(realHouse_, "  std::cout << \"Start paa bil koerer ind\\n\";\n",
                              "  std::cout << \"Start paa bil koerer ind\\n\";\n"
                              "  int32_t seen = biler;  // read without the mutex\n");
  text = replaced(text, "  while (biler >= pladser) {\n    std::cout << kFuldVenter;",
                  "  while (seen >= pladser) {\n    std::cout << kFuldVenter;");
  text = replaced(text, "    lock(platform::INFINITE);\n  }\n  ++biler;",
                  "    lock(platform::INFINITE);\n    seen = biler;\n  }\n  ++biler;");
  const Outcome run = phusSim({"--house", house("stale", text), "--seed", "23"}, false);
  EXPECT_EQ(run.status, 1) << run.out;
  const std::regex story(
      "  line (\\d+) \\(byte \\d+\\), (ind\\d): count 11 above the house's 10 places\n"
      "      line \\d+: (ind\\d) fills the house: 10 cars\n"
      "      line \\d+: \\2 takes the mutex: the house says biler= 10 of 10, full\n"
      "      line \\1: \\2 drives in all the same: 11 cars in 10 places\n");
  EXPECT_TRUE(std::regex_search(run.out, story)) << run.out;
  EXPECT_EQ(run.out.find("free place"), std::string::npos) << run.out;
}

TEST_F(OwnHouseTest, EachFailureSaysWhyAndCachesNothing) {
  const std::string broken = house("broken", realHouse_ + "\nthis is not C++;\n");
  const std::string header = house("header", realHouse_);
  writeFile(fs::path(header).parent_path() / "PHus.h", "#error the student's own header\n");
  const std::string fine = house("fine", realHouse_);
  struct Case {
    std::vector<std::string> args;
    std::string environment;
    int status;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {{"--house", broken, "--seeds", "5"},
       "env -u CXX",
       2,
       {"error:", "this is not C++", "phus-sim: the house " + broken + " did not build"}},
      {{"--house", header, "--seeds", "5"}, "env -u CXX", 2, {"the student's own header"}},
      {{"--house", (dir_ / "nosuch.cc").string(), "--seeds", "5"},
       "env -u CXX",
       2,
       {"cannot read the house " + (dir_ / "nosuch.cc").string() + ": No such file"}},
      {{"--house", fine, "--seeds", "5"},
       "CXX=/nonexistent/c++",
       4,
       {"cannot run the C++ compiler '/nonexistent/c++'", "apt-get install g++"}},
      {{"--house", fine, "--broken", "if", "--seeds", "5"},
       "env -u CXX",
       2,
       {"--house and --broken do not go together"}},
      {{"--house", "", "--seeds", "5"}, "env -u CXX", 2, {"--house wants a file name"}},
  };
  for (const Case& c : cases) {
    const Outcome result = phusSim(c.args, true, c.environment);
    EXPECT_EQ(result.status, c.status) << c.args[1] << "\n" << result.out;
    for (const std::string& text : c.said) {
      EXPECT_NE(result.out.find(text), std::string::npos) << text << "\n" << result.out;
    }
    EXPECT_EQ(runners(), 0U) << c.args[1];
  }
  // Nothing of the failed builds is left in the cache.
  EXPECT_TRUE(fs::is_empty(cache() / "phus"));
}

TEST_F(OwnHouseTest, CacheThatIsNotPrivatelyOursIsRefused) {
  const std::string file = house("fine", realHouse_);
  // A symbolic link where the cache's directory should be, as someone might
  // plant it: not followed.
  fs::create_directories(cache());
  fs::create_directories(dir_ / "elsewhere");
  fs::create_symlink(dir_ / "elsewhere", cache() / "phus");
  Outcome result = phusSim({"--house", file, "--seeds", "5"});
  EXPECT_EQ(result.status, 4) << result.out;
  EXPECT_NE(result.out.find("not a symbolic link"), std::string::npos) << result.out;
  EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));

  // A directory others may write to.
  fs::remove(cache() / "phus");
  fs::create_directories(cache() / "phus");
  fs::permissions(cache() / "phus", fs::perms::all);
  result = phusSim({"--house", file, "--seeds", "5"});
  EXPECT_EQ(result.status, 4) << result.out;
  EXPECT_NE(result.out.find("others may write to it"), std::string::npos) << result.out;
  EXPECT_EQ(runners(), 0U);

  // Made afresh, it is private.
  fs::remove_all(cache());
  result = phusSim({"--house", file, "--seeds", "5"});
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(fs::status(cache() / "phus").permissions() & fs::perms::all, fs::perms::owner_all);
}

}  // namespace
