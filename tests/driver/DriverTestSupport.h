// What the tests of the real `phus` binary share: its fixed lines, how it is
// started and how its log is checked.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#ifndef _WIN32
#include <dirent.h>
#include <sys/syscall.h>

#include <fstream>
#endif

#include <gtest/gtest.h>

#include "checker/LogChecker.h"
#include "tests/support/Subprocess.h"

namespace drivertest {

using testsupport::Child;
using testsupport::Console;
using namespace std::chrono_literals;

inline const std::string kPrompt = "\n - tast et tegn og retur\n";
inline const std::string kOpening = "test\nCreateMutex '_QelMutexMonitor_PHUS_1'\nStart" + kPrompt;
inline const std::string kRemark = "Remark: Mutex fantes i forvejen '_QelMutexMonitor_PHUS_1'\n";
inline const std::string kClosing = "Mutex '_QelMutexMonitor_PHUS_1' Closed\nAfsluttet" + kPrompt;
// Long enough for the slowest end (the joins wait out pauses of up to eight
// seconds) under a sanitizer on a loaded machine.
inline constexpr auto kEnd = 60s;

inline Child startPhus(Console console = Console::kPipes, const std::string& stdinPath = "") {
  return Child::start({PHUS_BINARY_PATH}, console, stdinPath);
}

inline void expectValidLog(const std::string& log,
                           logcheck::OeEncoding oe = logcheck::OeEncoding::kSingleByte) {
  logcheck::CheckOptions options;
  options.oe = oe;
  const logcheck::CheckReport report = logcheck::checkLog(log, options);
  EXPECT_TRUE(report.ok()) << report.describe() << "\n--- log ---\n" << log;
}

inline bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Whether a waiting line (the only text with the o-slash) turns up depends
// on how the threads happen to meet the empty house, so each of these runs the
// program a few times for a while and wants the line in at least one run. A
// pipe gets its output only when the buffer fills or the program flushes, so
// the pipe runs run for a fixed time; a terminal shows each line at once.
inline constexpr int kAttempts = 6;

// Through a pipe nothing of the cars shows before the next prompt, so a test
// that needs them at a certain point looks at the program's threads instead:
// the system call each of them sleeps in. On Linux /proc shows it; the main
// thread (waiting at its prompt) is not counted.
struct CarThreads {
  int lockWaits = 0;  // waiting for the house's mutex
  int pauses = 0;     // in a timed sleep: a car's pause, or a poll of a full or empty house
};

#ifndef _WIN32
inline CarThreads carThreadsOf(pid_t pid) {
  CarThreads seen;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) {
    return seen;
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string tid = entry->d_name;
    if (tid == "." || tid == ".." || tid == std::to_string(pid)) {
      continue;
    }
    std::string path = tasks;
    path.append("/").append(tid).append("/syscall");
    std::ifstream in(path);
    long number = -1;
    if (in >> number) {
      seen.lockWaits += number == SYS_futex ? 1 : 0;
      seen.pauses += number == SYS_clock_nanosleep || number == SYS_nanosleep ? 1 : 0;
    }
  }
  closedir(dir);
  return seen;
}
#endif

// Waits until the cars of `child` are as `ready` wants them; the failure says
// `what` was waited for. Windows shows another process's threads to no test,
// so there the cars are given a fixed time instead, and the check is left
// to what the log shows at the end.
inline testing::AssertionResult waitForCars(const Child& child, const char* what,
                                            const std::function<bool(const CarThreads&)>& ready) {
#ifdef _WIN32
  (void)ready;
  (void)what;
  (void)child;
  std::this_thread::sleep_for(3s);
  return testing::AssertionSuccess();
#else
  const auto bound = testsupport::scaled(30s);
  const auto deadline = std::chrono::steady_clock::now() + bound;
  CarThreads seen;
  while (!ready(seen = carThreadsOf(child.pid()))) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return testing::AssertionFailure()
             << "not within " << bound.count() / 1000 << " s: " << what << " (last seen "
             << seen.lockWaits << " car threads waiting for the mutex, " << seen.pauses
             << " pausing)";
    }
    std::this_thread::sleep_for(1ms);
  }
  return testing::AssertionSuccess();
#endif
}

}  // namespace drivertest
