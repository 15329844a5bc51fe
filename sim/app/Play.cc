// The run played at its pace: a printer that waits for each piece's time,
// and the handling of Ctrl-C (see Play.h).
#include "sim/app/Play.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <thread>

#include "sim/app/Violations.h"
#include "sim/app/Watch.h"
#include "sim/host/Host.h"
#include "sim/run/ProgramMachine.h"

namespace sim {
namespace {

constexpr int kStdout = 1;

// Set by the handler of Ctrl-C, which on Windows runs on a thread of its own;
// a lock-free atomic is safe in a signal handler as well.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void onInterrupt(int /*signal*/) { interrupted = true; }

// Writes each piece when its time has come. --play changes no setting of the
// terminal, so Ctrl-C leaves it as it found it; the printer only ends a line
// it had begun, so that the shell's prompt comes on a line of its own.
class PlayPrinter : public RunSink {
 public:
  PlayPrinter(double speed, bool utf8)
      : speed_(speed), utf8_(utf8), start_(std::chrono::steady_clock::now()) {}

  void piece(int /*writer*/, uint64_t timeMs, std::string_view text) override {
    if (stopped()) {
      return;
    }
    waitUntil(timeMs);
    if (interrupted) {
      return;
    }
    write(text);
  }
  void end(EndReason /*reason*/, int /*exitCode*/, uint64_t /*timeMs*/) override {}
  bool stopped() const override { return interrupted || failed_; }

  bool failed() const { return failed_; }
  // Ends the line the output stopped in, if any.
  void endLine() {
    if (midLine_ && !failed_) {
      failed_ = !writeAll(kStdout, "\n");
      midLine_ = false;
    }
  }

 private:
  // Sleeps until the piece's moment, in short steps so that Ctrl-C ends the
  // sleep soon: a signal need not cut a sleep short (on Windows the handler
  // runs on a thread of its own). The moment stays a count of seconds in a
  // double: made into a clock's duration, a slow speed and a late piece would
  // overflow its 64-bit nanoseconds and come out in the past.
  void waitUntil(uint64_t timeMs) {
    const double due = static_cast<double>(timeMs) / 1000.0 / speed_;
    constexpr double kStepSeconds = 0.02;
    while (!interrupted) {
      const double now =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
      if (now >= due) {
        return;
      }
      std::this_thread::sleep_for(std::chrono::duration<double>(std::min(due - now, kStepSeconds)));
    }
  }

  void write(std::string_view text) {
    std::string shown;
    if (utf8_) {
      // The run writes into a recording, as into a pipe: the o-slash as the
      // byte F8. On a terminal the program writes it as UTF-8, and the
      // letter is the only difference between the two logs.
      for (char c : text) {
        if (c == '\xF8') {
          shown += "\xC3\xB8";
        } else {
          shown += c;
        }
      }
      text = shown;
    }
    if (!writeAll(kStdout, text)) {
      failed_ = true;
      return;
    }
    if (!text.empty()) {
      midLine_ = text.back() != '\n';
    }
  }

  double speed_;
  bool utf8_;  // standard output takes UTF-8 (see stdoutTakesUtf8())
  std::chrono::steady_clock::time_point start_;
  bool midLine_ = false;
  bool failed_ = false;
};

}  // namespace

int runPlay(const RunRequest& request, double speed) {
  const uint64_t seed = request.firstSeed;
  // The C library's own signal(): the one way to catch Ctrl-C on every system.
  const auto previous = std::signal(SIGINT, onInterrupt);

  PlayPrinter printer(speed, stdoutTakesUtf8());
  RunWatcher watcher(seed, /*keepDrawing=*/false);
  watcher.passTo(&printer);
  std::cout.flush();
  const RunEnd end = runIsolated(programConfig(seed, request.hours), runProgram, watcher);
  printer.endLine();
  (void)std::signal(SIGINT, previous == SIG_ERR ? SIG_DFL : previous);
  if (interrupted) {
    std::cerr << "phus-sim: stopped by Ctrl-C\n";
    return kExitInterrupted;
  }
  if (printer.failed()) {
    std::cerr << "phus-sim: cannot write standard output\n";
    return kExitOutputFailed;
  }
  const CheckedRun checked = watcher.finish(end);
  reportViolations(checked.report);
  return statusOf(checked);
}

}  // namespace sim
