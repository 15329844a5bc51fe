// phus-sim started as a person starts it, through a shell, for the tests of
// the program as a whole. PHUS_SIM_PATH is the build's phus-sim.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/Subprocess.h"

namespace simtest {

struct Outcome {
  int status;
  std::string out;
};

// Runs a shell command line and returns its status and standard output.
inline Outcome shell(const std::string& command) {
  using namespace std::chrono_literals;
  testsupport::Child child = testsupport::Child::start({"/bin/sh", "-c", command});
  child.closeInput();
  const int status = child.finish(300s);
  return {status, child.output()};
}

// `args` as words of a shell command.
inline std::string words(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) {
    text += " '" + arg + "'";
  }
  return text;
}

// Runs phus-sim with `args`; standard error is merged into the output only
// when `withStderr`.
inline Outcome phusSim(const std::vector<std::string>& args, bool withStderr = false) {
  return shell("exec '" PHUS_SIM_PATH "'" + words(args) + (withStderr ? " 2>&1" : " 2>/dev/null"));
}

}  // namespace simtest
