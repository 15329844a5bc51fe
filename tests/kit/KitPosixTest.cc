// The kit's fatal path that only POSIX can provoke from a test: a platform
// that refuses a new thread (the process limit of an ordinary user).
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "kit/QelThread.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/Subprocess.h"

namespace {

using namespace std::chrono_literals;

using testsupport::kSanitizerBuild;

// The log's line stays exactly what it always was; the system's reason goes
// to standard error, in one line that names the thread.
TEST(QelThreadTest, APlatformThatRefusesTheThreadIsFatalAndSaysWhy) {
  char errorsPath[] = "/tmp/phus-kit-test-stderr-XXXXXX";
  const int errorsFd = mkstemp(errorsPath);
  ASSERT_GE(errorsFd, 0);
  close(errorsFd);
  const testsupport::ChildResult result = testsupport::runInChild(
      [&] {
        const int errors = open(errorsPath, O_WRONLY | O_TRUNC);
        if (errors < 0 || dup2(errors, STDERR_FILENO) < 0) {
          std::perror("stderr to file");
        }
        // No more processes or threads for this user; root is exempt from
        // the limit, so become nobody first.
        if (geteuid() == 0 && setuid(65534) != 0) {
          std::perror("setuid");
        }
        const rlimit none{0, 0};
        setrlimit(RLIMIT_NPROC, &none);
        QelThread thread("never");
        thread.start();
      },
      20s);
  std::ifstream in(errorsPath);
  const std::string errors((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unlink(errorsPath);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "Error - Thread not started\n");
  // A sanitizer's leak check at the exit needs a thread of its own, which the
  // limit refuses too; its complaint follows our line.
  const std::string ours = kSanitizerBuild ? errors.substr(0, errors.find('\n') + 1) : errors;
  EXPECT_EQ(ours, "thread 'never': pthread_create: Resource temporarily unavailable\n");
}

}  // namespace
