// What a named mutex does across real processes, as one table of scripts run
// against whichever platform the test is built for: on POSIX our own
// implementation, on Windows the kernel's mutexes, whose behaviour the POSIX
// one imitates. Each step is one command to a mutex_tool process (one letter
// per process) and the answer it must give.
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/NamedMutex.h"
#include "platform/Process.h"
#include "tests/platform/ToolProcess.h"
#include "tests/support/Subprocess.h"

namespace {

using testsupport::Child;
using namespace std::chrono_literals;

// Besides the tool's own commands (see mutex_tool.cc), a step may be:
//   "&COMMAND"  send COMMAND and take its answer later, with the next "?" step
//   "?"         the answer to the command sent with "&"
//   "kill"      end the process at once (SIGKILL, TerminateProcess)
//   "end"       close its input: the tool exits 0 without closing anything
// "COUNTER" in a command stands for a file holding a shared number, 0 at first.
struct Step {
  char process;
  const char* command;
  const char* answer;  // ignored for kill and end
};

struct Case {
  const char* what;
  std::vector<Step> steps;
};

const Case kCases[] = {
    {"the name exists while any handle is open, in this process or another",
     {{'A', "open", "created"},
      {'B', "open", "existed"},
      {'B', "open", "existed"},        // a second handle in the same process
      {'B', "open other", "created"},  // another name is another mutex
      {'B', "close", "closed"},
      {'A', "close", "closed"},
      {'C', "open", "existed"},  // B still has two handles
      {'B', "close", "closed"},
      {'C', "close", "closed"},
      {'D', "open", "existed"},  // and one is left
      {'B', "close", "closed"},
      {'D', "close", "closed"},
      {'E', "open", "created"}}},  // the last handle is gone, and so is the name
    {"the last holder closing",
     {{'A', "open", "created"},
      {'A', "close", "closed"},
      {'B', "open", "created"},
      {'B', "lock 0", "signalled"}}},
    {"the last holder exiting without closing",
     {{'A', "open", "created"},
      {'A', "end", ""},
      {'B', "open", "created"},
      {'B', "lock 0", "signalled"}}},
    {"the last holder killed while idle",
     {{'A', "open", "created"},
      {'A', "kill", ""},
      {'B', "open", "created"},
      {'B', "lock 0", "signalled"}}},
    {"the last holder killed while owning it",  // a new name is a new, free mutex
     {{'A', "open", "created"},
      {'A', "lock inf", "signalled"},
      {'A', "kill", ""},
      {'B', "open", "created"},
      {'B', "lock 0", "signalled"}}},
    {"two processes are kept apart",
     {{'A', "open", "created"},
      {'B', "open", "existed"},
      {'A', "&hammer 3000 COUNTER", ""},
      {'B', "hammer 3000 COUNTER", "done"},
      {'A', "?", "done"},
      {'C', "count COUNTER", "6000"}}},  // every lost update shows in the total
    {"a killed owner abandons it, and the next owner holds it once",
     {{'A', "open", "created"},
      {'B', "open", "existed"},
      {'A', "lock inf", "signalled"},
      {'A', "lock inf", "signalled"},  // recursive
      {'B', "lock 0", "timedout"},
      {'A', "kill", ""},
      {'B', "lock inf", "abandoned"},
      {'B', "unlock", "released"},
      {'B', "unlock", "refused"},
      {'B', "lock 1000", "signalled"},  // usable afterwards
      {'B', "unlock", "released"}}},
    {"an owner thread that ends abandons it, in its own process and to another",
     {{'A', "open", "created"},
      {'A', "thread-lock", "signalled"},
      {'A', "lock 0", "abandoned"},
      {'A', "unlock", "released"},
      {'B', "open", "existed"},
      {'B', "thread-lock", "signalled"},
      {'A', "lock inf", "abandoned"},
      {'A', "unlock", "released"},
      {'B', "lock 0", "signalled"},
      {'B', "unlock", "released"}}},
    {"timed waits run out while another owns it, and own it once it is free",
     {{'A', "open", "created"},
      {'A', "lock inf", "signalled"},
      {'B', "open", "existed"},
      {'B', "lock 0", "timedout"},
      {'B', "lock 300", "timedout"},  // not before the 300 ms
      {'B', "unlock", "refused"},     // a timed-out wait owns nothing
      {'B', "&lock 20000", ""},
      {'A', "unlock", "released"},
      {'B', "?", "signalled"},
      {'A', "lock 50", "timedout"},
      {'B', "unlock", "released"},
      {'A', "lock 50", "signalled"},
      {'A', "unlock", "released"}}},
    {"only the owning thread may release it, once per wait",
     {{'A', "open", "created"},
      {'A', "unlock", "refused"},  // nobody owns it
      {'A', "lock 0", "signalled"},
      {'A', "lock 0", "signalled"},
      {'A', "thread-unlock", "refused"},  // another thread of the owner's process
      {'B', "open", "existed"},
      {'B', "unlock", "refused"},  // another process
      {'A', "unlock", "released"},
      {'B', "lock 0", "timedout"},  // still owned once
      {'A', "unlock", "released"},
      {'A', "unlock", "refused"},
      {'B', "lock 0", "signalled"},
      {'B', "unlock", "released"}}},
};

using Tool = mutextool::ToolProcess;

std::string replaced(std::string text, const std::string& token, const std::string& by) {
  for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at)) {
    text.replace(at, token.size(), by);
    at += by.size();
  }
  return text;
}

class MutexSemanticsTest : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override {
    directory_ = std::filesystem::temp_directory_path() /
                 ("mutex-semantics-" + std::to_string(platform::currentProcessId()) + "-" +
                  std::to_string(GetParam()));
    std::filesystem::create_directories(directory_);
    counter_ = (directory_ / "counter").string();
    const int64_t zero = 0;
    std::ofstream(counter_, std::ios::binary)
        .write(reinterpret_cast<const char*>(&zero), sizeof zero);
  }
  void TearDown() override {
    tools_.clear();  // they hold the counter's file open
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
    // A script may end with a tool killed or gone without closing, which
    // leaves the name's backing object behind on POSIX (harmless: the next
    // opener starts it afresh, but the names carry our pid, so they would pile
    // up). Now that no tool has it open, the last handle takes it away.
    const platform::OpenedMutex last = platform::openOrCreateMutex(name());
    EXPECT_FALSE(last.alreadyExisted) << name() << " is still open somewhere";
    platform::closeMutex(last.handle);
  }

  // A name of this run alone, so that no other test or earlier run meets it.
  std::string name() const {
    return "phus-semantics-" + std::to_string(platform::currentProcessId()) + "-" +
           std::to_string(GetParam());
  }

  Tool& tool(char process, const std::string& name) {
    std::unique_ptr<Tool>& slot = tools_[process];
    if (!slot) {
      slot = std::make_unique<Tool>(name);
    }
    return *slot;
  }

  std::filesystem::path directory_;
  std::string counter_;
  std::map<char, std::unique_ptr<Tool>> tools_;
};

TEST_P(MutexSemanticsTest, Script) {
  const Case& c = kCases[GetParam()];
  const std::string name = this->name();
  size_t number = 0;
  for (const Step& step : c.steps) {
    ++number;
    const std::string command = replaced(step.command, "COUNTER", counter_);
    const std::string where = std::string(c.what) + ", step " + std::to_string(number) + ": " +
                              step.process + " " + command;
    Tool& process = tool(step.process, name);
    if (command == "kill") {
      process.kill();
    } else if (command == "end") {
      EXPECT_EQ(process.end(), 0) << where;
    } else if (command == "?") {
      EXPECT_EQ(process.answer(), step.answer) << where;
    } else if (command[0] == '&') {
      process.send(command.substr(1));
    } else {
      process.send(command);
      ASSERT_EQ(process.answer(), step.answer) << where;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MutexSemanticsTest, ::testing::Range(size_t{0}, std::size(kCases)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           std::string label;
                           for (const char ch : std::string(kCases[info.param].what)) {
                             if (std::isalnum(static_cast<unsigned char>(ch)) != 0) {
                               label += ch;
                             } else if (!label.empty() && label.back() != '_') {
                               label += '_';
                             }
                           }
                           return label;
                         });

}  // namespace
