// A zygote (the process that forks a pool's runs) killed under a running
// phus-sim: every mode that uses one ends with status 4 and says why, rather
// than aborting or taking the runs it could not start for a house's fault.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/Subprocess.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Child;

// The children of `pid`, from every one of its threads.
std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> children;
  std::error_code error;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream in(task.path() / "children");
    pid_t child = 0;
    while (in >> child) {
      children.push_back(child);
    }
  }
  return children;
}

// The processes `depth` generations below `pid`.
std::vector<pid_t> descendants(pid_t pid, int depth) {
  std::vector<pid_t> level{pid};
  for (int i = 0; i < depth; ++i) {
    std::vector<pid_t> next;
    for (const pid_t p : level) {
      for (const pid_t c : childrenOf(p)) {
        next.push_back(c);
      }
    }
    level = next;
  }
  return level;
}

TEST(DeadZygoteTest, EndsEveryModeWithStatus4AndTheReason) {
  const struct {
    const char* mode;
    std::string args;
    int depth;  // where the zygotes are: phus-sim's children, or its workers'
  } kCases[] = {
      {"--shrink", "--broken if --shrink --jobs 2", 1},
      {"--seeds", "--seeds 1000000 --jobs 2", 2},
  };
  for (const auto& c : kCases) {
    Child sim = Child::start({"/bin/sh", "-c", "exec '" PHUS_SIM_PATH "' " + c.args + " 2>&1"});
    sim.closeInput();
    std::vector<pid_t> zygotes;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // Each of the two jobs has a zygote of its own; every one must go, or a
    // job whose zygote lives runs on.
    while (zygotes.size() < 2 && std::chrono::steady_clock::now() < deadline) {
      zygotes = descendants(sim.pid(), c.depth);
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(zygotes.size(), 2U) << c.mode << ": the two zygotes did not appear within 60 s";
    for (const pid_t zygote : zygotes) {
      (void)kill(zygote, SIGKILL);
    }
    EXPECT_EQ(sim.finish(120s), 4) << c.mode << "\n" << sim.output();
    EXPECT_NE(sim.output().find("phus-sim: the process that starts the runs (the zygote) has "
                                "gone: it was killed by SIGKILL; no run can be carried out\n"),
              std::string::npos)
        << c.mode << "\n"
        << sim.output();
  }
}

}  // namespace
