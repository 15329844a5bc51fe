// Standard output in trouble: a full device, a closed descriptor, a reader
// that leaves after three lines. The program must not hang or crash, must say
// through its exit status when its log was lost, and must leave no name
// behind however it ended.
#include <signal.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/battery/Battery.h"
#include "tests/support/Subprocess.h"

namespace battery {
namespace {

using testsupport::Child;

// Sets how the processes started meanwhile inherit SIGPIPE.
class InheritedSigpipe {
 public:
  explicit InheritedSigpipe(void (*disposition)(int)) {
    struct sigaction wanted {};
    wanted.sa_handler = disposition;
    sigemptyset(&wanted.sa_mask);
    sigaction(SIGPIPE, &wanted, &saved_);
  }
  ~InheritedSigpipe() { sigaction(SIGPIPE, &saved_, nullptr); }
  InheritedSigpipe(const InheritedSigpipe&) = delete;
  InheritedSigpipe& operator=(const InheritedSigpipe&) = delete;

 private:
  struct sigaction saved_ {};
};

TEST(StdoutTroubleTest, NoHangNoCrashAnExitStatusThatTellsAndNoNameLeft) {
  ASSERT_TRUE(waitUntilHouseMutexUnused(60s)) << "another process has the house's mutex open";
  // The shell puts the program's standard error where we read, so that a
  // crash report would show in what we compare.
  const std::string headOfThree =
      "exec 3>&1; \"$@\" </dev/null 2>&3 | head -n 3 >&3; exit \"${PIPESTATUS[0]}\"";
  struct Case {
    const char* what;
    std::string script;  // run by bash with the program's command as "$@"
    void (*sigpipe)(int);
    std::string output;  // what we read: the program's standard error, head's output
    int status;          // the program's
  };
  const std::string firstThree = "test\nCreateMutex '" + std::string(kMutexName) + "'\nStart\n";
  const std::string lost = "phus: cannot write the log to standard output; it is not whole\n";
  const std::vector<Case> cases = {
      // The whole log is lost: the run failed.
      {"standard output on /dev/full", "exec \"$@\" </dev/null 2>&1 >/dev/full", SIG_DFL, lost, 1},
      {"standard output closed", "exec \"$@\" </dev/null 2>&1 >&-", SIG_DFL, lost, 1},
      // As from a shell: the first write after head has gone ends the program
      // by SIGPIPE, as it ends any filter.
      {"piped into head -n 3", headOfThree, SIG_DFL, firstThree, 128 + SIGPIPE},
      // Started by something that ignores SIGPIPE: the writes fail instead,
      // the program runs to its end and reports the loss.
      {"piped into head -n 3, SIGPIPE ignored", headOfThree, SIG_IGN, firstThree + lost, 1},
  };
  // One after the other: a copy running alongside would add its remark line
  // to the three that head lets through.
  for (const Case& c : cases) {
    std::optional<Child> run;
    {
      const InheritedSigpipe inherited(c.sigpipe);
      run.emplace(Child::start(shellWithPhus("/bin/bash", c.script)));
    }
    EXPECT_EQ(run->finish(kEndBound), c.status) << c.what;
    EXPECT_EQ(run->output(), c.output) << c.what;
  }
  // Whether it ended by its exit or by a signal, the name went with it.
  EXPECT_EQ(freshRunProblem(), "");
}

}  // namespace
}  // namespace battery
