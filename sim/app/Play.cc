// The run played at its pace: a printer that waits for each piece's time,
// and the handling of Ctrl-C (see Play.h).
#include "sim/app/Play.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/app/ExitStatus.h"
#include "sim/app/Violations.h"
#include "sim/app/Watch.h"
#include "sim/host/Host.h"
#include "sim/run/Analysis.h"
#include "sim/run/ProgramMachine.h"

namespace sim {
namespace {

constexpr int kStdout = 1;

// Set by the handler of Ctrl-C, which on Windows runs on a thread of its own;
// a lock-free atomic is safe in a signal handler as well.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void onInterrupt(int /*signal*/) { interrupted = true; }

// A virtual time as a clock shows it, "1:10:23.456".
std::string clockText(uint64_t ms) {
  char text[64];
  (void)std::snprintf(
      text, sizeof text, "%llu:%02llu:%02llu.%03llu", static_cast<unsigned long long>(ms / 3600000),
      static_cast<unsigned long long>(ms / 60000 % 60),
      static_cast<unsigned long long>(ms / 1000 % 60), static_cast<unsigned long long>(ms % 1000));
  return text;
}

// Writes each piece when its time has come, from the moment --from names on.
// --play changes no setting of the terminal, so Ctrl-C leaves it as it found
// it; the printer only ends a line it had begun, so that the shell's prompt
// comes on a line of its own.
class PlayPrinter : public RunSink {
 public:
  PlayPrinter(const PlayPace& pace, bool utf8, const RunWatcher& watcher)
      : speed_(pace.speed),
        fromMs_(pace.fromMs),
        stopAtViolation_(pace.stopAtViolation),
        threads_(pace.threads),
        utf8_(utf8),
        watcher_(watcher),
        start_(std::chrono::steady_clock::now()) {}

  void piece(int writer, uint64_t timeMs, std::string_view text) override {
    if (stopped()) {
      return;
    }
    if (timeMs < fromMs_) {
      // Skipped, but counted, so that the lines shown keep their numbers.
      line_ += static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
      return;
    }
    if (!showing_) {
      showing_ = true;
      // Violations found before the showing began are not the ones to stop at.
      violationsBefore_ = watcher_.totalViolations();
      if (fromMs_ > 0) {
        std::cerr << "phus-sim: from " << clockText(fromMs_) << ", line " << line_
                  << " of the log\n";
      }
    }
    waitUntil(timeMs - fromMs_);
    if (interrupted) {
      return;
    }
    if (threads_) {
      writeWithWriters(writer, text, false);
    } else {
      write(text);
    }
    if (stopAtViolation_ && watcher_.totalViolations() > violationsBefore_) {
      // The checker judged this piece before it came here: the line it
      // completed is the first violating line shown.
      const std::vector<logcheck::Violation> kept = watcher_.violationsSoFar();
      if (violationsBefore_ < kept.size()) {
        violation_ = kept[violationsBefore_];
      }
      violationAtMs_ = timeMs;
      stoppedAtViolation_ = true;
    }
  }
  void end(EndReason /*reason*/, int /*exitCode*/, uint64_t /*timeMs*/) override {}
  bool stopped() const override { return interrupted || failed_ || stoppedAtViolation_; }

  // Stops at `v`, a fault of the house that ended the run at `atMs`: the
  // simulator tells it at the run's end, after every piece.
  void stopAt(const logcheck::Violation& v, uint64_t atMs) {
    violation_ = v;
    violationAtMs_ = atMs;
    stoppedAtViolation_ = true;
  }

  bool failed() const { return failed_; }
  bool showedAnything() const { return showing_; }
  bool stoppedAtViolation() const { return stoppedAtViolation_; }

  // Ends the line the output stopped in, if any.
  void endLine() {
    if (threads_) {
      writeWithWriters(0, "", true);
    }
    if (!current_.empty() && !failed_) {
      failed_ = !writeAll(kStdout, "\n");
      remember();
    }
  }

  // After a stop at a violation: the violating line again, marked, and what
  // the checker says of it, with its story.
  void markViolation() const {
    std::cerr << "phus-sim: stopped at the first violation, at " << clockText(violationAtMs_)
              << ":\n";
    if (!violation_) {
      return;
    }
    for (const ShownLine& shown : recent_) {
      if (shown.number == violation_->line) {
        std::cerr << "--> " << shown.number << ": " << shown.text << "\n";
      }
    }
    std::cerr << "phus-sim: violation at " << describeViolation(*violation_, watcher_.stats())
              << "\n"
              << describeStory(*violation_, "    ");
  }

 private:
  struct ShownLine {
    size_t number;
    std::string text;
  };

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

  // --threads: a line is shown once it is whole, begun with the threads that
  // wrote its bytes, as --log --threads shows it; a car thread's name waits,
  // as there, for the kinds of the threads before it, which the run's first
  // milliseconds give.
  void writeWithWriters(int writer, std::string_view text, bool atEnd) {
    for (char c : text) {
      if (std::find(building_.writers.begin(), building_.writers.end(), writer) ==
          building_.writers.end()) {
        building_.writers.push_back(writer);
      }
      building_.text += c;
      if (c == '\n') {
        whole_.push_back(std::move(building_));
        building_ = {};
      }
    }
    if (atEnd && !building_.writers.empty()) {
      whole_.push_back(std::move(building_));
      building_ = {};
    }
    const logcheck::CheckStats& stats = watcher_.stats();
    while (!whole_.empty() && !failed_ && (atEnd || nameable(whole_.front(), stats))) {
      std::string names;
      for (int w : whole_.front().writers) {
        names += names.empty() ? "" : "+";
        names += carName(stats, w);
      }
      write("[" + names + "] " + whole_.front().text);
      whole_.pop_front();
    }
  }
  struct WrittenLine {
    std::vector<int> writers;
    std::string text;
  };
  static bool nameable(const WrittenLine& line, const logcheck::CheckStats& stats) {
    const int highest = *std::max_element(line.writers.begin(), line.writers.end());
    for (int id = 1; id <= highest; ++id) {
      const auto found = stats.perWriter.find(id);
      if (found == stats.perWriter.end() || found->second.kind == logcheck::CarKind::kUnknown) {
        return false;
      }
    }
    return true;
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
    for (char c : text) {
      if (c == '\n') {
        remember();
      } else {
        current_ += c;
      }
    }
  }

  // The line just ended, kept with the few before it: the one to mark at a
  // violation is among the last, even when other lines came between its
  // pieces.
  void remember() {
    constexpr size_t kKept = 64;
    if (recent_.size() == kKept) {
      recent_.pop_front();
    }
    recent_.push_back({line_, std::move(current_)});
    current_.clear();
    ++line_;
  }

  double speed_;
  uint64_t fromMs_;
  bool stopAtViolation_;
  bool threads_;
  WrittenLine building_;
  std::deque<WrittenLine> whole_;
  bool utf8_;  // standard output takes UTF-8 (see terminalReadsUtf8())
  const RunWatcher& watcher_;
  std::chrono::steady_clock::time_point start_;
  bool showing_ = false;
  size_t line_ = 1;  // the number of the line being written
  std::string current_;
  std::deque<ShownLine> recent_;
  size_t violationsBefore_ = 0;
  bool stoppedAtViolation_ = false;
  std::optional<logcheck::Violation> violation_;
  uint64_t violationAtMs_ = 0;
  bool failed_ = false;
};

}  // namespace

int runPlay(const RunRequest& request, const PlayPace& pace) {
  const uint64_t seed = request.firstSeed;
  // The C library's own signal(): the one way to catch Ctrl-C on every system.
  const auto previous = std::signal(SIGINT, onInterrupt);

  RunWatcher watcher(seed, /*keepDrawing=*/false);
  PlayPrinter printer(pace, terminalReadsUtf8(), watcher);
  watcher.passTo(&printer);
  std::cout.flush();
  const RunEnd end = runIsolated(configFor(request, seed), runProgram, watcher);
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
  if (pace.stopAtViolation && !printer.stoppedAtViolation() && end.fault) {
    const CheckedRun checked = watcher.finish(end);
    for (const logcheck::Violation& v : checked.report.violations) {
      if (v.kind == faultKindName(end.fault->kind)) {
        printer.stopAt(v, end.fault->timeMs);
      }
    }
  }
  if (printer.stoppedAtViolation()) {
    // The run was ended here on purpose: what the checker would say of the
    // rest, or of a run cut short, is not what was asked.
    printer.markViolation();
    return kExitViolation;
  }
  const CheckedRun checked = watcher.finish(end);
  if (!printer.showedAnything() && pace.fromMs > 0) {
    std::cerr << "phus-sim: the run ended at " << clockText(end.endTimeMs) << ", before "
              << clockText(pace.fromMs) << "\n";
  }
  reportViolations(checked.report);
  return statusOf(checked);
}

}  // namespace sim
