// What the tests of the real `phus` binary share: its fixed lines, how it is
// started and how its log is checked.
#pragma once

#include <chrono>
#include <string>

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

}  // namespace drivertest
