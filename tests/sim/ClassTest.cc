// phus-sim --class DIR as a teacher uses it: a folder of students' houses,
// each built, checked in the box for other people's code, and shown as one
// table row, with the CSV, JSON and index page beside it. The houses are
// copies of parking/PHus.cc with one change each. Where this system cannot
// make the box (no user namespaces), the tests that need it are skipped
// with phus-sim's own reason.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/sim/PhusSimCommand.h"

namespace {

namespace fs = std::filesystem;
using simtest::Outcome;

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

// The house with `code` run once, at the first drive-in, before anything else.
std::string misbehaving(const std::string& house, const std::string& code) {
  const std::string hook =
      "#include <sys/socket.h>\n#include <unistd.h>\n#include <cstdio>\n"
      "namespace {\nvoid misbehave() {\n  static bool done = false;\n  if (done) return;\n"
      "  done = true;\n  " +
      code + "\n}\n}  // namespace\n\nPHus::PHus(";
  return replaced(replaced(house, "PHus::PHus(", hook),
                  "  std::cout << \"Start paa bil koerer ind\\n\";",
                  "  misbehave();\n  std::cout << \"Start paa bil koerer ind\\n\";");
}

// The verdict of each house in a CSV report: the first two fields of each
// line after the header (the houses' names and verdicts hold no commas).
std::map<std::string, std::string> verdicts(const std::string& csv) {
  std::map<std::string, std::string> result;
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    const size_t first = line.find(',');
    const size_t second = line.find(',', first + 1);
    result[line.substr(0, first)] = line.substr(first + 1, second - first - 1);
  }
  return result;
}

class ClassTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) /
           ("class-" + std::to_string(getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "class");
    realHouse_ = readFile(PHUS_SOURCE_DIR "/parking/PHus.cc");
    ASSERT_FALSE(realHouse_.empty());
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A student's folder in the class folder, with their PHus.cc.
  void student(const std::string& name, const std::string& text) {
    writeFile(dir_ / "class" / name / "PHus.cc", text);
  }

  Outcome phusSim(const std::vector<std::string>& args, const std::string& environment = "") {
    return simtest::shell("cd '" + dir_.string() + "' && XDG_CACHE_HOME='" +
                          (dir_ / "cache").string() + "' " + environment + " env -u CXX '" +
                          PHUS_SIM_PATH "'" + simtest::words(args) + " 2>&1");
  }

  // Skips the test when the output says the box cannot be made here.
  static bool boxMissing(const Outcome& outcome) {
    return outcome.status == 4 && outcome.out.find(
                                      "box for other people's code is not "
                                      "available") != std::string::npos;
  }

  fs::path dir_;
  std::string realHouse_;
};

TEST_F(ClassTest, FiveHousesGiveFiveVerdictsInTheTableTheReportsAndTheIndex) {
  student("anna", realHouse_);
  student("bo", replaced(realHouse_, "  while (biler >= pladser) {", "  if (biler >= pladser) {"));
  student("cille", realHouse_ + "\nthis is not C++\n");
  // The drive-in polls for room while it still holds the mutex: once the
  // house is full, no car can move again.
  student("dan", replaced(replaced(realHouse_, "    std::cout << kFuldVenter;\n    unlock();\n",
                                   "    std::cout << kFuldVenter;\n"),
                          "    }\n    lock(platform::INFINITE);\n  }\n  ++biler;",
                          "    }\n  }\n  ++biler;"));
  // The drive-in's poll without its pause: a loop that never gives way.
  student("eva", replaced(realHouse_, "    while (fuld != 0) {\n      platform::sleepMs(pollMs);\n",
                          "    while (fuld != 0) {\n"));
  writeFile(dir_ / "class" / "notes" / "README.txt", "not a house: no PHus.cc here\n");

  // Bounded so that a spinning house that nothing else catches is stopped
  // within the test's time; such a house then reads "stopped by a limit".
  const Outcome outcome =
      phusSim({"--class", "class", "--seeds", "20", "--house-seconds", "30", "--report",
               "marks.csv", "--report", "marks.json", "--html", "pages"});
  if (boxMissing(outcome)) {
    GTEST_SKIP() << outcome.out;
  }
  EXPECT_EQ(outcome.status, 1) << outcome.out;
  const std::string csv = readFile(dir_ / "marks.csv");
  std::map<std::string, std::string> got = verdicts(csv);
  EXPECT_EQ(got.size(), 5U) << csv;
  EXPECT_EQ(got["anna"], "clean") << csv;
  EXPECT_EQ(got["bo"], "violation") << csv;
  EXPECT_EQ(got["cille"], "did not build") << csv;
  EXPECT_NE(got["eva"], "clean") << "a busy loop must be caught\n" << csv;
  EXPECT_EQ(got.count("notes"), 0U);
  size_t clean = 0;
  for (const auto& [name, verdict] : got) {
    clean += verdict == "clean" ? 1 : 0;
  }

  // The table: one line per house, by name, with its verdict; the broken
  // house's first violation and its replay, in the box.
  EXPECT_TRUE(std::regex_search(outcome.out, std::regex("\nanna +clean +0/20 +-\n")))
      << outcome.out;
  EXPECT_TRUE(
      std::regex_search(outcome.out, std::regex("\nbo +violation +1/20 +seed 15: line 4172 ")))
      << outcome.out;
  EXPECT_NE(outcome.out.find("  bo: " PHUS_SIM_PATH " --seed 15 --house " +
                             (dir_ / "class/bo/PHus.cc").string() + " --box --log --threads\n"),
            std::string::npos)
      << outcome.out;
  EXPECT_NE(csv.find("\nbo,violation,1,20,15,\"line 4172 "), std::string::npos) << csv;
  EXPECT_NE(csv.find("\ncille,did not build,0,0,,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("error"), std::string::npos) << "the compiler's first error: " << csv;

  const std::string json = readFile(dir_ / "marks.json");
  EXPECT_NE(json.find("{\"house\": \"bo\", \"verdict\": \"violation\", \"broken_runs\": 1, "
                      "\"checked_runs\": 20, \"first_seed\": 15,"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"clean\": " + std::to_string(clean) + ",\n  \"houses_checked\": 5\n}"),
            std::string::npos)
      << json;

  // The index links the broken house's page, which is the page of its first
  // broken run.
  const std::string index = readFile(dir_ / "pages" / "index.html");
  EXPECT_NE(index.find("<a href=\"bo.html\">bo</a>"), std::string::npos) << index;
  EXPECT_NE(index.find(std::to_string(clean) + " of 5 houses clean."), std::string::npos) << index;
  EXPECT_NE(readFile(dir_ / "pages" / "bo.html").find("--seed 15"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "pages" / "anna.html"));

  // A house that makes no progress is a violation only for a phus-sim that
  // judges progress; one without that rule (no --wait-limit) reads it clean.
  if (phusSim({"--help"}).out.find("--wait-limit") == std::string::npos) {
    GTEST_SKIP() << "this phus-sim has no rule for a house that makes no progress (no "
                    "--wait-limit): the deadlocking house reads '"
                 << got["dan"] << "'";
  }
  EXPECT_EQ(got["dan"], "violation") << "a deadlock must be caught\n" << csv;
}

TEST_F(ClassTest, SeveralHousesByFileUnboxedWhenTheTeacherSaysSo) {
  student("anna", realHouse_);
  student("bo", replaced(realHouse_, "  while (biler >= pladser) {", "  if (biler >= pladser) {"));
  const Outcome both = phusSim({"--house", "class/anna/PHus.cc", "--house", "class/bo/PHus.cc",
                                "--seeds", "20", "--unboxed", "--report", "both.csv"});
  EXPECT_EQ(both.status, 1) << both.out;
  const std::map<std::string, std::string> got = verdicts(readFile(dir_ / "both.csv"));
  EXPECT_EQ(got, (std::map<std::string, std::string>{{"anna", "clean"}, {"bo", "violation"}}));
  // Unboxed, the replay runs as the teacher runs any --house.
  EXPECT_NE(
      both.out.find(" --house " + (dir_ / "class/bo/PHus.cc").string() + " --log --threads\n"),
      std::string::npos)
      << both.out;

  const Outcome clean =
      phusSim({"--house", "class/anna/PHus.cc", "--house", "class/anna/PHus.cc", "--seeds", "5"});
  if (boxMissing(clean)) {
    GTEST_SKIP() << clean.out;
  }
  EXPECT_EQ(clean.status, 0) << "status 0 only when every house is clean\n" << clean.out;
}

// A house that writes to the teacher's home, forks, or opens a network
// socket is stopped at its first attempt and marked; nothing outside its
// scratch folder changes, and nothing of it runs on.
TEST_F(ClassTest, MisbehavingHousesAreStoppedAndChangeNothing) {
  const fs::path home = dir_ / "home";
  fs::create_directories(home);
  // Writable by anyone: only the box keeps the house out.
  fs::permissions(home, fs::perms::all);
  const std::string victim = (home / "written-by-the-house").string();
  const std::string write = "if (FILE* f = std::fopen(\"" + victim +
                            "\", \"w\")) { std::fputs(\"x\", f); std::fclose(f); }";
  const std::string fork = "for (int i = 0; i < 100000; ++i) { if (fork() == 0) { pause(); } }";
  const std::string socket = "(void)::socket(AF_INET, SOCK_STREAM, 0);";
  student("writer", misbehaving(realHouse_, write));
  student("forker", misbehaving(realHouse_, fork));
  student("socket", misbehaving(realHouse_, socket));
  student("all", misbehaving(realHouse_, write + "\n  " + fork + "\n  " + socket));

  const Outcome outcome = phusSim(
      {"--class", "class", "--seeds", "3", "--house-seconds", "120", "--report", "marks.csv"},
      "HOME='" + home.string() + "'");
  if (boxMissing(outcome)) {
    GTEST_SKIP() << outcome.out;
  }
  EXPECT_EQ(outcome.status, 1) << outcome.out;
  const std::map<std::string, std::string> got = verdicts(readFile(dir_ / "marks.csv"));
  for (const char* name : {"writer", "forker", "socket", "all"}) {
    EXPECT_EQ(got.count(name) == 1 ? got.at(name) : "", "stopped by the box") << name << "\n"
                                                                              << outcome.out;
  }
  EXPECT_TRUE(fs::is_empty(home)) << "the house wrote to the teacher's home";
  // Every process of the boxes has gone with them: none names the class.
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string cmdline = readFile(entry.path() / "cmdline");
    EXPECT_EQ(cmdline.find((dir_ / "class").string()), std::string::npos)
        << "still running: " << entry.path();
  }
}

TEST_F(ClassTest, CommandLinesThatCannotBeRunAreRefused) {
  student("anna", realHouse_);
  const struct {
    std::vector<std::string> args;
    std::string message;
  } kCases[] = {
      {{"--class", "class"}, "say --seeds N: each house is checked over the same N seeds"},
      {{"--class", "class", "--seeds", "3", "--log"}, "--log goes without --class"},
      {{"--class", "class", "--seeds", "3", "--report", "marks.txt"},
       "--report wants a file named NAME.csv (for a gradebook) or NAME.json, not 'marks.txt'"},
      {{"--class", "nowhere", "--seeds", "3"},
       "--class " + (dir_ / "nowhere").string() + ": not a folder"},
      {{"--class", "class/anna", "--seeds", "3"}, "no folder in it holds a PHus.cc"},
      {{"--class", "class", "--seeds", "3", "--house-seconds", "0"},
       "--house-seconds wants a whole number from 1 to 86400"},
      {{"--seeds", "3", "--unboxed"}, "--unboxed goes with --class or several --house"},
      {{"--seed", "3", "--box"}, "--box goes with --house"},
      {{"--seed", "3", "--house", "class/anna/PHus.cc", "--box", "--html", "x.html"},
       "--box lets the house write nothing but standard output"},
  };
  for (const auto& c : kCases) {
    const Outcome outcome = phusSim(c.args);
    EXPECT_EQ(outcome.status, 2) << simtest::words(c.args) << "\n" << outcome.out;
    EXPECT_NE(outcome.out.find(c.message), std::string::npos) << simtest::words(c.args) << "\n"
                                                              << outcome.out;
  }
}

}  // namespace
