// A class's houses checked at once (see Class.h).
//
// Each house is one task: build its runner (unboxed: the compiler is the
// teacher's own tool, and the cache is the teacher's), then run the runner's
// sweep in a box with a scratch folder of its own, where the runner writes
// its row (--report row.csv). What the row cannot say, because the runner
// never wrote it, the way the box ended says: a limit, the system-call
// filter, the wall-clock bound. Tasks run side by side, as many as there are
// CPUs; the CPUs left over go to each sweep's workers.
#include "sim/app/Class.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "sim/app/ExitStatus.h"
#include "sim/app/HouseRow.h"
#include "sim/app/OutputFile.h"
#include "sim/app/OwnHouse.h"
#include "sim/app/Reports.h"
#include "sim/app/Request.h"
#include "sim/host/Box.h"
#include "sim/host/Host.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

// The most a row or a page left in a scratch folder may be; a runner that
// leaves more has not written what phus-sim asked for.
constexpr size_t kMostRowBytes = 1 << 20;
constexpr size_t kMostPageBytes = size_t{256} << 20;

struct ClassHouse {
  std::string name;  // the student's folder
  std::string file;  // the PHus.cc, absolute
};

fs::path pathOf(const std::string& name) {
  return fs::path(std::u8string(name.begin(), name.end()));
}

std::string nameOf(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The houses of --class DIR (each folder with a PHus.cc, by name) and of the
// --house files, each named by its folder when the file is a PHus.cc.
std::vector<ClassHouse> housesOf(const Options& options, std::string* problem) {
  std::vector<ClassHouse> houses;
  if (!options.classDir.empty()) {
    std::error_code error;
    const fs::path dir = pathOf(options.classDir);
    if (!fs::is_directory(dir, error)) {
      *problem = "--class " + options.classDir + ": not a folder";
      return {};
    }
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
      std::error_code ignored;
      const fs::path file = it->path() / "PHus.cc";
      if (it->is_directory(ignored) && fs::is_regular_file(file, ignored)) {
        houses.push_back({nameOf(it->path().filename()), nameOf(file)});
      }
    }
    if (error) {
      *problem = "--class " + options.classDir + ": " + error.message();
      return {};
    }
    if (houses.empty()) {
      *problem = "--class " + options.classDir + ": no folder in it holds a PHus.cc";
      return {};
    }
    std::sort(houses.begin(), houses.end(),
              [](const ClassHouse& a, const ClassHouse& b) { return a.name < b.name; });
  }
  for (const std::string& file : options.houses) {
    const fs::path path = pathOf(file);
    houses.push_back({nameOf(path.filename() == "PHus.cc" && path.has_parent_path()
                                 ? path.parent_path().filename()
                                 : path.filename()),
                      file});
  }
  // Two houses of one name would share a row's name and a page: the second
  // is named by its whole path.
  for (size_t i = 0; i < houses.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (houses[j].name == houses[i].name) {
        houses[i].name = houses[i].file;
        break;
      }
    }
  }
  return houses;
}

// The words that make a runner run the request's seeds as the class asks.
std::vector<std::string> choiceWords(const Options& options) {
  std::vector<std::string> words{"--hours", hoursText(options.hours)};
  if (options.search) {
    words.emplace_back("--search");
  }
  if (options.freeRandom) {
    words.emplace_back("--free-rand");
  }
  return words;
}

// The first line of the compiler's messages that says what is wrong.
std::string firstError(const std::string& messagesFile) {
  std::ifstream in(pathOf(messagesFile));
  std::string line;
  std::string first;
  while (std::getline(in, line)) {
    if (line.find("error") != std::string::npos) {
      return line.size() > 300 ? line.substr(0, 300) + "..." : line;
    }
    if (first.empty()) {
      first = line;
    }
  }
  return first;
}

// Why a box's runner did not leave its row, as the table says it.
void markEnd(const BoxEnd& end, const Options& options, HouseRow* row) {
  if (!end.started) {
    row->verdict = kVerdictNotChecked;
    row->firstViolation = end.failure;
  } else if (end.timedOut) {
    row->verdict = kVerdictLimit;
    row->firstViolation = "its check took longer than " + std::to_string(options.houseSeconds) +
                          " s (--house-seconds)";
  } else if (end.stop == BoxStop::kCpuTime) {
    row->verdict = kVerdictLimit;
    row->firstViolation = "CPU time: the runner was ended by " + signalDescription(end.signal);
  } else if (end.stop == BoxStop::kFileSize) {
    row->verdict = kVerdictLimit;
    row->firstViolation = "file size: the runner was ended by " + signalDescription(end.signal);
  } else if (end.stop == BoxStop::kForbiddenCall) {
    row->verdict = kVerdictBox;
    row->firstViolation =
        "a system call that the box forbids (a network socket, a mount, a new namespace...)";
  } else if (end.signal != 0) {
    row->verdict = kVerdictRunFailed;
    row->firstViolation = "the runner was ended by " + signalDescription(end.signal);
  } else {
    row->verdict = kVerdictRunFailed;
    row->firstViolation =
        "the runner ended with status " + std::to_string(end.exitStatus) + " and left no row";
  }
}

// A failed run's row: the box names what stopped it when the run's own
// process was ended by the filter or a limit, which its violation tells by
// the signal's number.
void markFailedRun(HouseRow* row) {
  const std::string said = "killed by signal ";
  const size_t at = row->firstViolation.find(said);
  if (at == std::string::npos) {
    return;
  }
  const int signal = std::atoi(row->firstViolation.c_str() + at + said.size());
  switch (stopOfSignal(signal)) {
    case BoxStop::kForbiddenCall:
      row->verdict = kVerdictBox;
      row->firstViolation +=
          " (a system call that the box forbids: a network socket, a new process, a change to "
          "a file...)";
      break;
    case BoxStop::kCpuTime:
    case BoxStop::kFileSize:
      row->verdict = kVerdictLimit;
      row->firstViolation += " (" + signalDescription(signal) + ": a limit of the box)";
      break;
    default:
      break;
  }
}

class ClassCheck {
 public:
  ClassCheck(const Options& options, std::vector<ClassHouse> houses, bool boxed, unsigned jobs)
      : options_(options), houses_(std::move(houses)), boxed_(boxed), jobs_(jobs) {
    limits_.wallSeconds = options.houseSeconds;
    // A sweep's runner has a worker, its pool's zygote and a run for each
    // job, and the box's own two: room for that and some to spare.
    limits_.processes = 4 * uint64_t{jobs} + 32;
  }

  HouseRow check(const ClassHouse& house) {
    HouseRow row;
    row.house = house.name;
    std::string failure;
    const std::string scratch = makeScratch(&failure);
    if (scratch.empty()) {
      row.verdict = kVerdictNotChecked;
      row.firstViolation = failure;
      return row;
    }
    struct Remove {
      std::string path;
      ~Remove() { removeScratch(path); }
    } removed{scratch};

    const std::string messages = scratch + "/compiler.txt";
    const HouseBuild build = buildOwnHouse(house.file, messages);
    if (build.status != kExitClean) {
      row.verdict = build.status == kExitUsage || build.compilerSignal != 0 ? kVerdictNotBuilt
                                                                            : kVerdictNotChecked;
      const std::string error = build.status == kExitUsage ? firstError(messages) : "";
      row.firstViolation = error.empty() ? build.message : error;
      return row;
    }

    std::vector<std::string> argv{build.runner,
                                  "--house",
                                  house.file,
                                  "--seeds",
                                  std::to_string(*options_.seeds),
                                  "--first",
                                  std::to_string(options_.first),
                                  "--jobs",
                                  std::to_string(jobs_),
                                  "--report",
                                  "row.csv"};
    const std::vector<std::string> choices = choiceWords(options_);
    argv.insert(argv.end(), choices.begin(), choices.end());
    const BoxEnd end = runBoxed(boxedCommand(argv, scratch, build), limits_, boxed_);
    std::string text;
    std::vector<HouseRow> rows;
    if (end.started && !end.timedOut && end.signal == 0 &&
        readFromScratch(scratch, "row.csv", kMostRowBytes, &text, &failure) &&
        readCsv(text, &rows) && rows.size() == 1) {
      rows.front().house = house.name;
      row = rows.front();
      // The replay runs someone else's code too: in the box, as here.
      const std::string shown = " --log --threads";
      if (boxed_ && row.replay.size() > shown.size() &&
          row.replay.compare(row.replay.size() - shown.size(), shown.size(), shown) == 0) {
        row.replay.insert(row.replay.size() - shown.size(), " --box");
      }
      if (row.verdict == kVerdictRunFailed) {
        markFailedRun(&row);
      }
    } else {
      markEnd(end, options_, &row);
    }
    if (!options_.html.empty() && !row.firstSeed.empty()) {
      drawPage(house, build, scratch, &row);
    }
    return row;
  }

  // Whether a page could not be written.
  bool pagesFailed() const { return pagesFailed_.load(); }

 private:
  BoxedCommand boxedCommand(const std::vector<std::string>& argv, const std::string& scratch,
                            const HouseBuild& build) const {
    BoxedCommand command;
    command.directory = &build.cache;
    command.executable = build.runnerName;
    command.argv = argv;
    command.scratch = scratch;
    command.outputFile = scratch + "/out.txt";
    command.errorFile = scratch + "/err.txt";
    command.environment = {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + scratch,
                           "TMPDIR=" + scratch,
                           std::string(kHandedOverFrom) + "=" + executableDirectory()};
    return command;
  }

  // The page of the house's first broken run, drawn in the box and copied
  // into --html DIR as NAME.html.
  void drawPage(const ClassHouse& house, const HouseBuild& build, const std::string& scratch,
                HouseRow* row) {
    std::vector<std::string> argv{build.runner,   "--house", house.file, "--seed",
                                  row->firstSeed, "--html",  "page.html"};
    const std::vector<std::string> choices = choiceWords(options_);
    argv.insert(argv.end(), choices.begin(), choices.end());
    const BoxEnd end = runBoxed(boxedCommand(argv, scratch, build), limits_, boxed_);
    std::string page;
    std::string failure;
    if (!end.started || end.timedOut || end.signal != 0 ||
        !readFromScratch(scratch, "page.html", kMostPageBytes, &page, &failure)) {
      return;  // the row says what the house did; only its page is missing
    }
    std::string file;
    for (const char c : house.name) {
      file += (c == '/' || c == '\\' || c == ':' || c == ' ') ? '_' : c;
    }
    file += ".html";
    OutputFile out(nameOf(pathOf(options_.html) / pathOf(file)));
    if (!out.open() || out.write(page) != kExitClean) {
      pagesFailed_ = true;
      return;
    }
    row->page = file;
  }

  const Options& options_;
  std::vector<ClassHouse> houses_;
  bool boxed_;
  unsigned jobs_;
  BoxLimits limits_;
  std::atomic<bool> pagesFailed_{false};
};

}  // namespace

int runClass(const Options& options) {
  std::string problem;
  const std::vector<ClassHouse> houses = housesOf(options, &problem);
  if (houses.empty()) {
    std::cerr << "phus-sim: " << problem << "\n";
    return kExitUsage;
  }
  std::string notHere;
  if (!buildsHouses(&notHere)) {
    std::cerr << "phus-sim: --class is not available here: " << notHere << "\n";
    return kExitUsage;
  }
  bool boxed = !options.unboxed;
  if (boxed) {
    std::string why;
    if (!boxAvailable(&why)) {
      std::cerr << "phus-sim: " << why
                << "; other people's houses are checked only in the box (--unboxed runs them "
                   "without it, with the teacher's rights)\n";
      return kExitRunFailed;
    }
  }
  if (!options.html.empty()) {
    std::error_code error;
    fs::create_directories(pathOf(options.html), error);
    if (error) {
      std::cerr << "phus-sim: cannot make the folder " << options.html << ": " << error.message()
                << "\n";
      return kExitOutputFailed;
    }
  }
  const unsigned cpus = availableCpus();
  const unsigned tasks =
      std::max(1U, std::min<unsigned>(cpus, static_cast<unsigned>(houses.size())));
  const unsigned jobs = options.jobs != 0 ? options.jobs : std::max(1U, cpus / tasks);
  ClassCheck check(options, houses, boxed, jobs);
  std::vector<HouseRow> rows(houses.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < tasks; ++t) {
    threads.emplace_back([&]() {
      for (size_t i = next++; i < houses.size(); i = next++) {
        rows[i] = check.check(houses[i]);
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  std::cout << tableOf(rows);
  int status = kExitClean;
  for (const HouseRow& row : rows) {
    status = std::max(status, row.verdict == kVerdictNotChecked ? static_cast<int>(kExitRunFailed)
                              : row.clean()                     ? static_cast<int>(kExitClean)
                                                                : static_cast<int>(kExitViolation));
  }
  status = std::max(status, writeReports(options.reports, rows));
  if (!options.html.empty()) {
    OutputFile index(nameOf(pathOf(options.html) / "index.html"));
    const std::string title = "phus-sim: " + std::to_string(houses.size()) + " houses, " +
                              std::to_string(*options.seeds) + " seeds from " +
                              std::to_string(options.first);
    if (!index.open() || index.write(indexPageOf(rows, title)) != kExitClean ||
        check.pagesFailed()) {
      status = std::max(status, static_cast<int>(kExitOutputFailed));
    }
  }
  return status;
}

}  // namespace sim
