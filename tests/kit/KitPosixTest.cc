// The kit's fatal path that only POSIX can provoke from a test: a platform
// that refuses a new thread (the process limit of an ordinary user).
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include <gtest/gtest.h>

#include "kit/QelThread.h"
#include "tests/support/Subprocess.h"

namespace {

using namespace std::chrono_literals;

TEST(QelThreadTest, APlatformThatRefusesTheThreadIsFatal) {
  const testsupport::ChildResult result = testsupport::runInChild(
      [] {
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
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "Error - Thread not started\n");
}

}  // namespace
