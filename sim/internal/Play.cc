// The run played at its pace: a printer that waits for each piece's time,
// and the handling of Ctrl-C (see Play.h).
#include "sim/internal/Play.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <iostream>

#include "sim/ProgramMachine.h"
#include "sim/internal/OneRun.h"
#include "sim/internal/Process.h"
#include "sim/internal/Watch.h"

namespace sim {
namespace {

volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int /*signal*/) { interrupted = 1; }

// Writes each piece when its time has come. --play changes no setting of the
// terminal, so Ctrl-C leaves it as it found it; the printer only ends a line
// it had begun, so that the shell's prompt comes on a line of its own.
class PlayPrinter : public RunSink {
 public:
  PlayPrinter(double speed, bool terminal)
      : speed_(speed), terminal_(terminal), start_(std::chrono::steady_clock::now()) {}

  void piece(int /*writer*/, uint64_t timeMs, std::string_view text) override {
    if (stopped()) {
      return;
    }
    waitUntil(timeMs);
    if (interrupted != 0) {
      return;
    }
    write(text);
  }
  void end(EndReason /*reason*/, int /*exitCode*/, uint64_t /*timeMs*/) override {}
  bool stopped() const override { return interrupted != 0 || failed_; }

  bool failed() const { return failed_; }
  // Ends the line the output stopped in, if any.
  void endLine() {
    if (midLine_ && !failed_) {
      failed_ = !writeAll(STDOUT_FILENO, "\n");
      midLine_ = false;
    }
  }

 private:
  // Sleeps until the piece's moment; a signal ends the sleep early.
  void waitUntil(uint64_t timeMs) {
    const auto due =
        start_ +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double, std::milli>(static_cast<double>(timeMs) / speed_));
    while (interrupted == 0) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= due) {
        return;
      }
      const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(due - now).count();
      timespec pause{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
      (void)nanosleep(&pause, nullptr);
    }
  }

  void write(std::string_view text) {
    std::string shown;
    if (terminal_) {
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
    if (!writeAll(STDOUT_FILENO, text)) {
      failed_ = true;
      return;
    }
    if (!text.empty()) {
      midLine_ = text.back() != '\n';
    }
  }

  double speed_;
  bool terminal_;
  std::chrono::steady_clock::time_point start_;
  bool midLine_ = false;
  bool failed_ = false;
};

}  // namespace

int runPlay(const Options& options) {
  const uint64_t seed = *options.seed;
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: Ctrl-C ends the sleep at once
  struct sigaction previous {};
  sigaction(SIGINT, &action, &previous);

  PlayPrinter printer(options.speed, isatty(STDOUT_FILENO) == 1);
  RunWatcher watcher(seed, /*keepDrawing=*/false);
  watcher.passTo(&printer);
  std::cout.flush();
  const RunEnd end = runIsolated(programConfig(seed, options.hours), runProgram, watcher);
  printer.endLine();
  sigaction(SIGINT, &previous, nullptr);
  if (interrupted != 0) {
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
