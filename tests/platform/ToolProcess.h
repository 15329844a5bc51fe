// Internal to the platform tests: a mutex_tool process, driven one command
// line at a time (see mutex_tool.cc for the commands and their answers).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/Subprocess.h"

namespace mutextool {

class ToolProcess {
 public:
  // Starts mutex_tool on `name`, in `directory` when it is not empty (POSIX).
  explicit ToolProcess(const std::string& name, const std::string& directory = "")
      : child_(testsupport::Child::start(arguments(name, directory))) {}

  void send(const std::string& command) { child_.send(command + "\n"); }

  // The answer to the oldest command not yet answered. The patience is only
  // spent when the tool is stuck; a long command on a starved machine may
  // take far longer than usual and still be right.
  std::string answer(std::chrono::milliseconds patience = std::chrono::seconds(100)) {
    const size_t line = answered_ + 1;
    if (!child_.waitForOutput("\n", patience, line)) {
      return "<no answer>";
    }
    const std::string& out = child_.output();
    size_t start = 0;
    for (size_t i = 0; i < answered_; ++i) {
      start = out.find('\n', start) + 1;
    }
    answered_ = line;
    return out.substr(start, out.find('\n', start) - start);
  }

  std::string ask(const std::string& command) {
    send(command);
    return answer();
  }

  // Ends the tool at once, as a crash would.
  void kill() {
    child_.terminate();
    child_.finish(std::chrono::seconds(20));
  }
  // Ends the tool's input: it ends without closing its handles.
  int end() {
    child_.closeInput();
    return child_.finish(std::chrono::seconds(20));
  }

 private:
  static std::vector<std::string> arguments(const std::string& name, const std::string& directory) {
    std::vector<std::string> argv{testsupport::executableDirectory() + "/mutex_tool", name};
    if (!directory.empty()) {
      argv.push_back(directory);
    }
    return argv;
  }

  testsupport::Child child_;
  size_t answered_ = 0;
};

}  // namespace mutextool
