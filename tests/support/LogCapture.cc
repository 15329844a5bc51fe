/*
 * Points descriptor 1 at a temporary file with dup2(), so C, C++ and raw writes are all caught,
 * and puts the saved descriptor back at the end. The constructor flushes first to keep earlier
 * text out of the file; the destructor flushes before restoring to keep late text in it. The two
 * free functions use no capture state.
 */
#include "tests/support/LogCapture.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/Subprocess.h"

namespace testsupport {

LogCapture::LogCapture() {
  std::cout.flush();
  (void)std::fflush(stdout);
  char pattern[] = "/tmp/log-capture-XXXXXX";
  file_ = mkstemp(pattern);
  if (file_ < 0) {
    std::perror("mkstemp");
    std::abort();
  }
  unlink(pattern);
  saved_ = dup(STDOUT_FILENO);
  dup2(file_, STDOUT_FILENO);
}

LogCapture::~LogCapture() {
  std::cout.flush();
  (void)std::fflush(stdout);
  // replay() writes to descriptor 1, so the real output must be back before it runs; file_ stays
  // open until text() has read it.
  dup2(saved_, STDOUT_FILENO);
  close(saved_);
  if (::testing::Test::HasFailure()) {
    replay();
  }
  close(file_);
}

void LogCapture::replay() const {
  const std::string captured = "---- standard output captured while the test failed ----\n" +
                               text() + "---- end of the captured output ----\n";
  size_t at = 0;
  while (at < captured.size()) {
    const ssize_t n = write(STDOUT_FILENO, captured.data() + at, captured.size() - at);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;  // nowhere to show it; the failure itself is recorded anyway
    }
    at += static_cast<size_t>(n);
  }
}

std::string LogCapture::text() const {
  (void)std::fflush(stdout);
  std::string out;
  char buffer[65536];
  off_t at = 0;
  for (;;) {
    // pread() leaves alone the file position that descriptor 1 shares; seeking back to read would
    // let other threads write over earlier output.
    const ssize_t n = pread(file_, buffer, sizeof buffer, at);
    if (n <= 0) {
      return out;
    }
    out.append(buffer, static_cast<size_t>(n));
    at += n;
  }
}

bool waitUntilBlockedOnFutex(pid_t tid, std::chrono::milliseconds timeout) {
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
  const auto deadline = std::chrono::steady_clock::now() + scaled(timeout);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(path);
    long number = -1;
    // A running thread's entry holds the word "running", which does not parse as a number.
    if (in >> number && number == SYS_futex) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

namespace {
// Set during static initialisation, before a capture made in a test turns descriptor 1 into a
// file.
const bool kTerminalAtStart = isatty(STDOUT_FILENO) == 1;
}  // namespace

std::string oe() { return kTerminalAtStart ? "\xC3\xB8" : "\xF8"; }

}  // namespace testsupport
