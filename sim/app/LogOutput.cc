// --log and --log --threads: the log printed as the run's record arrives,
// then the violations on standard error (see Outputs.h).
#include <algorithm>
#include <cstdio>
#include <deque>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/app/ExitStatus.h"
#include "sim/app/Outputs.h"
#include "sim/app/Violations.h"
#include "sim/host/Host.h"

namespace sim {
namespace {

// The log as phus writes it where it goes: to a file or a pipe the o-slash is
// the byte F8, as the run recorded it; to a terminal that reads UTF-8, phus
// writes the letter in UTF-8, and so does this.
void writeLog(std::string_view text, bool utf8) {
  if (!utf8) {
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    return;
  }
  std::string shown;
  shown.reserve(text.size() + 4);
  for (char c : text) {
    if (c == '\xF8') {
      shown += "\xC3\xB8";
    } else {
      shown += c;
    }
  }
  std::cout << shown;
}

// --log: standard output as it comes.
class LogPrinter : public RunSink {
 public:
  void piece(int /*writer*/, uint64_t /*timeMs*/, std::string_view text) override {
    writeLog(text, utf8_);
  }
  void end(EndReason /*reason*/, int /*exitCode*/, uint64_t /*timeMs*/) override {}
  bool stopped() const override { return !std::cout; }

 private:
  bool utf8_ = terminalReadsUtf8();
};

// --log --threads: each line of the log, prefixed with the threads that wrote
// its bytes. A car thread's name depends on the kinds of the threads before
// it ("ind2" is the second drive-in thread), so a line waits until every
// thread numbered up to its writers has shown its kind; in a run of the
// program that is within its first milliseconds.
class ThreadsPrinter : public RunSink {
 public:
  explicit ThreadsPrinter(const RunWatcher& watcher) : watcher_(watcher) {}

  void piece(int writer, uint64_t /*timeMs*/, std::string_view text) override {
    for (char c : text) {
      if (std::find(current_.writers.begin(), current_.writers.end(), writer) ==
          current_.writers.end()) {
        current_.writers.push_back(writer);
      }
      if (c == '\n') {
        current_.text += '\n';
        waiting_.push_back(std::move(current_));
        current_ = {};
      } else {
        current_.text += c;
      }
    }
    flush(watcher_.stats(), false);
  }
  void end(EndReason /*reason*/, int /*exitCode*/, uint64_t /*timeMs*/) override {}
  bool stopped() const override { return !std::cout; }

  // Prints the lines that can be named with `stats`; at the end all of them,
  // the unfinished last line too.
  void flush(const logcheck::CheckStats& stats, bool atEnd) {
    if (atEnd && !current_.writers.empty()) {
      waiting_.push_back(std::move(current_));
      current_ = {};
    }
    while (!waiting_.empty() && (atEnd || nameable(waiting_.front(), stats))) {
      print(waiting_.front(), stats);
      waiting_.pop_front();
    }
  }

 private:
  struct Line {
    std::vector<int> writers;
    std::string text;
  };

  static bool nameable(const Line& line, const logcheck::CheckStats& stats) {
    const int highest = *std::max_element(line.writers.begin(), line.writers.end());
    for (int id = 1; id <= highest; ++id) {
      const auto found = stats.perWriter.find(id);
      if (found == stats.perWriter.end() || found->second.kind == logcheck::CarKind::kUnknown) {
        return false;
      }
    }
    return true;
  }

  void print(const Line& line, const logcheck::CheckStats& stats) const {
    std::string names;
    for (int writer : line.writers) {
      names += names.empty() ? "" : "+";
      names += carName(stats, writer);
    }
    char prefix[64];
    (void)std::snprintf(prefix, sizeof prefix, "[%s] ", names.c_str());
    std::cout << prefix;
    writeLog(line.text, utf8_);
  }

  const RunWatcher& watcher_;
  bool utf8_ = terminalReadsUtf8();
  std::deque<Line> waiting_;
  Line current_;
};

// Each violation on standard error once the log is out.
int reportAfterLog(const FinishedRun& run) {
  std::cout.flush();
  reportViolations(run.checked.report);
  return kExitClean;
}

class LogOutput : public RunOutput {
 public:
  void watch(RunWatcher& watcher) override { watcher.passTo(&printer_); }
  int finish(const FinishedRun& run) override { return reportAfterLog(run); }

 private:
  LogPrinter printer_;
};

class ThreadsLogOutput : public RunOutput {
 public:
  void watch(RunWatcher& watcher) override { watcher.passTo(&printer_.emplace(watcher)); }
  int finish(const FinishedRun& run) override {
    printer_->flush(run.checked.report.stats, true);
    return reportAfterLog(run);
  }

 private:
  std::optional<ThreadsPrinter> printer_;
};

}  // namespace

std::unique_ptr<RunOutput> makeLogOutput() { return std::make_unique<LogOutput>(); }

std::unique_ptr<RunOutput> makeThreadsLogOutput() { return std::make_unique<ThreadsLogOutput>(); }

}  // namespace sim
