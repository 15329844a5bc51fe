// One seed of the program: run and checked as it arrives, printed as its log
// (with or without each line's writers) or as a summary of one run, and drawn
// as a picture or a page.
#include "sim/app/OneRun.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <sstream>
#include <system_error>
#include <vector>

#include "driver/Driver.h"
#include "sim/BrokenHouses.h"
#include "sim/host/Host.h"
#include "sim/run/Picture.h"
#include "sim/run/PageWriter.h"
#include "sim/run/ProgramMachine.h"
#include "sim/run/Svg.h"

namespace sim {

int runProgram() { return phusMain(); }

CheckedRun checkRun(uint64_t seed, double hours, ProgramRuns& runs) {
  RunWatcher watcher(seed, /*keepDrawing=*/false);
  const RunEnd end = runs.run(programConfig(seed, hours), watcher);
  return watcher.finish(end);
}

SeedOutcome outcomeOf(const CheckedRun& checked) {
  SeedOutcome outcome;
  outcome.seed = checked.analysis.seed;
  outcome.lines = checked.report.stats.lines;
  outcome.violations = checked.report.totalViolations;
  outcome.failedRun = runFailed(checked.end);
  if (!checked.report.violations.empty()) {
    outcome.firstViolation =
        describeViolation(checked.report.violations.front(), checked.report.stats);
  }
  outcome.timesFull = checked.analysis.timesFull;
  outcome.timesEmpty = checked.analysis.timesEmpty;
  outcome.fullMs = checked.analysis.fullMs;
  outcome.emptyMs = checked.analysis.emptyMs;
  outcome.durationMs = checked.analysis.durationMs;
  for (const CarActivity& car : checked.analysis.cars) {
    outcome.cars[car.name] += {car.operations, car.completed, car.waited, car.cutShort, car.waitMs};
  }
  return outcome;
}

bool runFailed(const RunEnd& end) { return !end.recorded || end.signal != 0; }

int statusOf(const CheckedRun& checked) {
  if (runFailed(checked.end)) {
    return kExitRunFailed;
  }
  return checked.report.ok() ? kExitClean : kExitViolation;
}

void reportViolations(const logcheck::CheckReport& report) {
  for (const logcheck::Violation& v : report.violations) {
    std::cerr << "phus-sim: violation at " << describeViolation(v, report.stats) << "\n"
              << describeStory(v, "    ");
  }
  if (report.totalViolations > report.violations.size()) {
    std::cerr << "phus-sim: and " << report.totalViolations - report.violations.size() << " more\n";
  }
}

namespace {

// --log: standard output as it comes.
class LogPrinter : public RunSink {
 public:
  void piece(int /*writer*/, uint64_t /*timeMs*/, std::string_view text) override {
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  void end(EndReason /*reason*/, int /*exitCode*/, uint64_t /*timeMs*/) override {}
  bool stopped() const override { return !std::cout; }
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

  static void print(const Line& line, const logcheck::CheckStats& stats) {
    std::string names;
    for (int writer : line.writers) {
      names += names.empty() ? "" : "+";
      names += carName(stats, writer);
    }
    char prefix[64];
    (void)std::snprintf(prefix, sizeof prefix, "[%s] ", names.c_str());
    std::cout << prefix << line.text;
  }

  const RunWatcher& watcher_;
  std::deque<Line> waiting_;
  Line current_;
};

// The title of the picture and of the page.
std::string runTitle(const Options& options, const std::string& house) {
  std::string title =
      "P-hus, seed " + std::to_string(*options.seed) + ", " + hoursText(options.hours) + " h";
  if (!options.house.empty()) {
    title += ", the house " + options.house;
  } else if (house != "real") {
    title += ", broken house '" + house + "'";
  }
  return title;
}

// "cannot write NAME: REASON", with the system's reason for the last failed
// call; read before anything else can change it.
void sayCannotWrite(const std::string& name) {
  const int error = errno;
  std::cerr << "phus-sim: cannot write " << name << ": "
            << (error != 0 ? std::generic_category().message(error) : "the write failed") << "\n";
}

// Opened before the run, so that a file that cannot be written is said at
// once rather than after a long run. No name: nothing to open. The name is
// UTF-8 on every system, and opened as such: a Windows file name outside the
// ANSI code page must not turn into another one.
bool openOutput(const std::string& name, std::ofstream& file) {
  if (name.empty()) {
    return true;
  }
  errno = 0;
  file.open(std::filesystem::path(std::u8string(name.begin(), name.end())), std::ios::binary);
  if (!file) {
    sayCannotWrite(name);
    return false;
  }
  return true;
}

int closeOutput(const std::string& name, std::ofstream& file) {
  errno = 0;
  file.close();
  if (!file) {
    sayCannotWrite(name);
    return kExitOutputFailed;
  }
  return kExitClean;
}

int writeSvg(const Options& options, const std::string& house, std::ofstream& file,
             const CheckedRun& checked) {
  file << renderSvg(checked.analysis, kPladser, runTitle(options, house));
  return closeOutput(options.svg, file);
}

std::filesystem::path pathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// A page is written to a file of its own beside the one named, and takes the
// name only when it is whole: a run that fails or memory that runs out leaves
// neither an empty nor a cut page behind, nor an older page destroyed.
class PageFile {
 public:
  PageFile() = default;
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;
  ~PageFile() { discard(); }

  bool open(const std::string& name) {
    name_ = name;
    part_ = name + ".partial";
    errno = 0;
    file_.open(pathOf(part_), std::ios::binary);
    if (!file_) {
      sayCannotWrite(name_);
      return false;
    }
    opened_ = true;
    return true;
  }
  bool isOpen() const { return opened_; }
  std::ofstream& stream() { return file_; }

  // Closes it and gives it its name; says why not.
  int commit() {
    if (closeOutput(name_, file_) != kExitClean) {
      discard();
      return kExitOutputFailed;
    }
    std::error_code error;
    std::filesystem::rename(pathOf(part_), pathOf(name_), error);
    if (error) {
      std::cerr << "phus-sim: cannot write " << name_ << ": " << error.message() << "\n";
      discard();
      return kExitOutputFailed;
    }
    opened_ = false;
    return kExitClean;
  }

  void discard() {
    if (!opened_) {
      return;
    }
    file_.close();
    std::error_code ignored;
    std::filesystem::remove(pathOf(part_), ignored);
    opened_ = false;
  }

 private:
  std::string name_, part_;
  std::ofstream file_;
  bool opened_ = false;
};

HtmlAbout aboutPage(const Options& options, const std::string& house, const CheckedRun& checked) {
  HtmlAbout about;
  about.title = runTitle(options, house);
  about.command = commandName() + " --seed " + std::to_string(*options.seed);
  if (options.hours != 1.0) {
    about.command += " --hours " + hoursText(options.hours);
  }
  if (!options.house.empty()) {
    about.command += " --house " + shellWord(options.house);
  } else if (house != "real") {
    about.command += " --broken " + house;
    for (const BrokenHouse& h : kBrokenHouses) {
      if (house == h.name) {
        about.fault = h.lesson;
      }
    }
  }
  about.command += " --html " + shellWord(options.html);
  std::ostringstream summary;
  Totals totals;
  totals.add(outcomeOf(checked));
  printSummary(summary, totals, options, house, *options.seed, 0, 0);
  about.summary = summary.str();
  return about;
}

int runOnePaged(const Options& options, const std::string& house, PageFile& page) {
  const uint64_t seed = *options.seed;
  std::ofstream svg;
  if (!openOutput(options.svg, svg)) {
    return kExitOutputFailed;
  }
  const bool paged = page.isOpen();
  RunWatcher watcher(seed, svg.is_open());
  LogPrinter log;
  ThreadsPrinter threads(watcher);
  if (options.threads) {
    watcher.passTo(&threads);
  } else if (options.log) {
    watcher.passTo(&log);
  }
  // The page is drawn as the record arrives and kept encoded: a few bytes a
  // line, however long the run.
  PageWriter pageWriter;
  RunPicturer picturer(&pageWriter);
  RunConfig config = programConfig(seed, options.hours);
  if (paged) {
    watcher.passTo(&picturer);
    watcher.passLinesTo([&picturer](const logcheck::LineEvent& event) { picturer.judged(event); });
    // Only the page draws the threads' moves on the mutex; they leave the log
    // as it is.
    config.tracePhases = true;
  }
  const RunEnd end = runProgramAlone(config, watcher);
  if (!std::cout) {
    // The printer stopped the run when standard output failed; the run was
    // cut short by us, not by its own fault. simMain() says so.
    return kExitOutputFailed;
  }
  const CheckedRun checked = watcher.finish(end);
  threads.flush(checked.report.stats, true);
  int status = statusOf(checked);
  if (svg.is_open() && writeSvg(options, house, svg, checked) != kExitClean) {
    status = std::max(status, static_cast<int>(kExitOutputFailed));
  }
  if (paged) {
    picturer.finish(end.endTimeMs);
    pageWriter.write(page.stream(), checked.report, checked.analysis,
                     aboutPage(options, house, checked), kPladser);
    if (page.commit() != kExitClean) {
      status = std::max(status, static_cast<int>(kExitOutputFailed));
    }
  }
  if (options.log) {
    std::cout.flush();
    reportViolations(checked.report);
  } else {
    Totals totals;
    totals.add(outcomeOf(checked));
    printSummary(std::cout, totals, options, house, seed, 0, 0);
    for (const logcheck::Violation& v : checked.report.violations) {
      std::cout << "  " << describeViolation(v, checked.report.stats) << "\n"
                << describeStory(v, "      ");
    }
  }
  return status;
}

}  // namespace

int runOne(const Options& options, const std::string& house) {
  PageFile page;
  if (!options.html.empty() && !page.open(options.html)) {
    return kExitOutputFailed;
  }
  try {
    return runOnePaged(options, house, page);
  } catch (const std::bad_alloc&) {
    // The page's file goes with `page`; the name keeps what it had.
    page.discard();
    std::cerr << "phus-sim: not enough memory for this run"
              << (options.html.empty() ? "" : "; " + options.html + " was not written") << "\n";
    return kExitRunFailed;
  }
}

}  // namespace sim
