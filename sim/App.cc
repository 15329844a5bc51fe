#include "sim/App.h"

#include <malloc.h>
#include <poll.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "checker/LogChecker.h"
#include "driver/Driver.h"
#include "sim/Analysis.h"
#include "sim/Html.h"
#include "sim/Io.h"
#include "sim/Run.h"
#include "sim/Svg.h"

namespace sim {
namespace {

constexpr int32_t kPladser = 10;

struct BrokenHouse {
  const char* name;
  const char* fault;
};
constexpr BrokenHouse kBrokenHouses[] = {
    {"if", "re-tests the bound with `if` where it must loop with `while`"},
    {"unlocked", "the drive-out changes the count after giving the mutex back"},
};

const char* const kUsage = R"(usage:
  phus-sim --seeds N [--first S] [--hours H] [--jobs J] [--broken NAME]
  phus-sim --seed S [--hours H] [--log [--threads]] [--svg FILE] [--html FILE]
           [--broken NAME]
  phus-sim --help

Runs the parking-house program on a simulated clock: every car thread, the
house and the console driver are the program's own code, but time is virtual
(an hour takes milliseconds) and one seed gives exactly one run, byte for byte.
The console answers "s" at the start, "x" after H hours and "q" after that.
Every log is checked against the rules of the house and of the driver.

The simulated machine is an imperfect one, drawn from the seed: its timer
ticks every 1 ms or, in half of the seeds, every 16 ms, and overshoots by up
to 2 ms; a thread loses the processor for up to 20 ms at one step in a
hundred; one sleep in two hundred ends up to 8 s late, as on a loaded
machine; a new thread first runs up to 10 ms after it is started, and in half
of the seeds the calendar second turns while the car threads start, so that
some of them seed their generators with the next second. Each of these
happens on real machines, most of them rarely; here they are common, so that
a few hundred seeds show what a real run shows once in a long while.

  --seeds N      N runs, seeds S..S+N-1; prints a summary: runs, lines
                 checked, violations (each with the seed that replays it), how
                 often and how long the house was full and empty, waits per car
  --first S      the first seed of --seeds (default 1)
  --seed S       one run with seed S; prints its summary and violations
  --hours H      virtual hours before the stop is typed (default 1; decimals
                 allowed)
  --log          print the run's standard output exactly as phus writes it to
                 a file; violations go to standard error
  --threads      with --log: begin each line with the thread that wrote it
  --svg FILE     draw the run: the occupancy over time and each car's waits
  --html FILE    a page to step through the run in a browser: the occupancy,
                 each thread's phases, the log and the house at a cursor, and
                 the first violation with a button that jumps to it
  --broken NAME  run a house broken on purpose, to watch the checker catch it:
                   if        re-tests with `if` where it must loop with `while`
                   unlocked  the drive-out changes the count without the mutex
  --jobs J       parallel runs for --seeds (default: the CPUs this process
                 may use)
  --help         this text

exit status: 0 every run checked clean, 1 a violation was found, 2 bad usage.
)";

struct Options {
  std::optional<uint64_t> seeds;
  uint64_t first = 1;
  std::optional<uint64_t> seed;
  double hours = 1.0;
  bool log = false;
  bool threads = false;
  std::string svg;
  std::string html;
  std::string broken;
  unsigned jobs = 0;
  bool help = false;
};

struct UsageError {
  std::string message;
};

uint64_t parseCount(const std::string& flag, const std::string& text, uint64_t least) {
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  if (text.empty() || text[0] == '-' || text[0] == '+' || *end != '\0' || errno == ERANGE ||
      value < least) {
    throw UsageError{flag + " wants a whole number" +
                     (least > 0 ? " of at least " + std::to_string(least) : "") + ", not '" + text +
                     "'"};
  }
  return value;
}

double parseHours(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(value) || value <= 0 || value > 10000) {
    throw UsageError{"--hours wants a number of hours above 0 and at most 10000, not '" + text +
                     "'"};
  }
  return value;
}

Options parse(int argc, char** argv) {
  Options options;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) {
        throw UsageError{arg + " wants a value"};
      }
      return args[++i];
    };
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--seeds") {
      options.seeds = parseCount(arg, value(), 1);
    } else if (arg == "--first") {
      options.first = parseCount(arg, value(), 0);
    } else if (arg == "--seed") {
      options.seed = parseCount(arg, value(), 0);
    } else if (arg == "--hours") {
      options.hours = parseHours(value());
    } else if (arg == "--log") {
      options.log = true;
    } else if (arg == "--threads") {
      options.threads = true;
    } else if (arg == "--svg") {
      options.svg = value();
      if (options.svg.empty()) {
        throw UsageError{"--svg wants a file name"};
      }
    } else if (arg == "--html") {
      options.html = value();
      if (options.html.empty()) {
        throw UsageError{"--html wants a file name"};
      }
    } else if (arg == "--broken") {
      options.broken = value();
    } else if (arg == "--jobs") {
      options.jobs = static_cast<unsigned>(parseCount(arg, value(), 1));
    } else {
      throw UsageError{"unknown argument '" + arg + "'"};
    }
  }
  if (options.help) {
    return options;
  }
  if (options.seeds && options.seed) {
    throw UsageError{"--seeds and --seed do not go together"};
  }
  if (!options.seeds && !options.seed) {
    throw UsageError{"say --seeds N for a sweep or --seed S for one run"};
  }
  if (options.seeds &&
      (options.log || options.threads || !options.svg.empty() || !options.html.empty())) {
    throw UsageError{"--log, --threads, --svg and --html show one run: use them with --seed"};
  }
  if (options.threads && !options.log) {
    throw UsageError{"--threads goes with --log"};
  }
  if (options.seed && options.jobs != 0) {
    throw UsageError{"--jobs goes with --seeds"};
  }
  if (options.seeds && options.first > UINT64_MAX - *options.seeds + 1) {
    throw UsageError{"--first and --seeds go past the largest seed"};
  }
  if (!options.broken.empty() &&
      std::none_of(std::begin(kBrokenHouses), std::end(kBrokenHouses),
                   [&](const BrokenHouse& h) { return options.broken == h.name; })) {
    std::string known;
    for (const BrokenHouse& h : kBrokenHouses) {
      known += known.empty() ? "" : ", ";
      known += h.name;
    }
    throw UsageError{"no broken house called '" + options.broken + "' (there are: " + known + ")"};
  }
  return options;
}

// --- One run, its check and what it came to --------------------------------

struct CarTotals {
  uint64_t operations = 0, completed = 0, waited = 0, cutShort = 0, waitMs = 0;

  CarTotals& operator+=(const CarTotals& other) {
    operations += other.operations;
    completed += other.completed;
    waited += other.waited;
    cutShort += other.cutShort;
    waitMs += other.waitMs;
    return *this;
  }
};

// What one seed came to, small enough to send from a worker to the parent.
struct SeedOutcome {
  uint64_t seed = 0;
  uint64_t lines = 0;
  uint64_t violations = 0;
  std::string firstViolation;
  uint64_t timesFull = 0, timesEmpty = 0, fullMs = 0, emptyMs = 0, durationMs = 0;
  std::map<std::string, CarTotals> cars;
};

std::string describeViolation(const logcheck::Violation& v, const logcheck::CheckStats& stats) {
  std::string text = "line " + std::to_string(v.line) + " (byte " + std::to_string(v.offset) + ")";
  if (v.writer >= 0) {
    text += ", " + carName(stats, v.writer);
  }
  return text + ": " + v.what;
}

struct CheckedRun {
  RunResult run;
  logcheck::CheckReport report;
  RunAnalysis analysis;
};

int runProgram() { return phusMain(); }

CheckedRun checkRun(uint64_t seed, RunResult run) {
  CheckedRun checked;
  checked.run = std::move(run);
  checked.report = checkProgramRun(checked.run);
  checked.analysis = analyseRun(seed, checked.run, checked.report, kPladser);
  return checked;
}

SeedOutcome outcomeOf(const CheckedRun& checked) {
  SeedOutcome outcome;
  outcome.seed = checked.analysis.seed;
  outcome.lines = checked.report.stats.lines;
  outcome.violations = checked.report.totalViolations;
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

// --- The wire between a worker and the parent -------------------------------

void putString(std::string& out, const std::string& s) {
  appendRaw<uint64_t>(out, s.size());
  out += s;
}

std::string serialise(const SeedOutcome& o) {
  std::string out;
  for (uint64_t v : {o.seed, o.lines, o.violations, o.timesFull, o.timesEmpty, o.fullMs, o.emptyMs,
                     o.durationMs}) {
    appendRaw<uint64_t>(out, v);
  }
  putString(out, o.firstViolation);
  appendRaw<uint64_t>(out, o.cars.size());
  for (const auto& [name, t] : o.cars) {
    putString(out, name);
    for (uint64_t v : {t.operations, t.completed, t.waited, t.cutShort, t.waitMs}) {
      appendRaw<uint64_t>(out, v);
    }
  }
  return out;
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  uint64_t u64() {
    uint64_t v = 0;
    if (bytes_.size() - at_ >= sizeof v) {
      std::memcpy(&v, bytes_.data() + at_, sizeof v);
      at_ += sizeof v;
    }
    return v;
  }
  std::string string() {
    const uint64_t size = std::min<uint64_t>(u64(), bytes_.size() - at_);
    std::string s(bytes_.substr(at_, size));
    at_ += size;
    return s;
  }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

SeedOutcome deserialise(std::string_view bytes) {
  Reader in(bytes);
  SeedOutcome o;
  for (uint64_t* v : {&o.seed, &o.lines, &o.violations, &o.timesFull, &o.timesEmpty, &o.fullMs,
                      &o.emptyMs, &o.durationMs}) {
    *v = in.u64();
  }
  o.firstViolation = in.string();
  const uint64_t cars = in.u64();
  for (uint64_t i = 0; i < cars; ++i) {
    CarTotals& t = o.cars[in.string()];
    for (uint64_t* v : {&t.operations, &t.completed, &t.waited, &t.cutShort, &t.waitMs}) {
      *v = in.u64();
    }
  }
  return o;
}

// --- The summary --------------------------------------------------------------

struct Totals {
  uint64_t runs = 0, lines = 0, violations = 0;
  uint64_t timesFull = 0, timesEmpty = 0, fullMs = 0, emptyMs = 0, durationMs = 0;
  std::map<std::string, CarTotals> cars;
  std::vector<SeedOutcome> failed;  // runs with violations, by seed

  void add(SeedOutcome outcome) {
    ++runs;
    lines += outcome.lines;
    violations += outcome.violations;
    timesFull += outcome.timesFull;
    timesEmpty += outcome.timesEmpty;
    fullMs += outcome.fullMs;
    emptyMs += outcome.emptyMs;
    durationMs += outcome.durationMs;
    for (const auto& [name, t] : outcome.cars) {
      cars[name] += t;
    }
    if (outcome.violations > 0) {
      outcome.cars.clear();
      failed.push_back(std::move(outcome));
    }
  }
};

std::string fixed(double value, int decimals) {
  char text[64];
  (void)std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string hoursText(double hours) {
  std::string text = fixed(hours, 3);
  while (text.back() == '0') {
    text.pop_back();
  }
  if (text.back() == '.') {
    text.pop_back();
  }
  return text;
}

std::string replayCommand(uint64_t seed, const Options& options) {
  std::string command = "phus-sim --seed " + std::to_string(seed);
  if (options.hours != 1.0) {
    command += " --hours " + hoursText(options.hours);
  }
  if (!options.broken.empty()) {
    command += " --broken " + options.broken;
  }
  return command + " --log --threads";
}

void printSummary(std::ostream& out, Totals& totals, const Options& options,
                  const std::string& house, uint64_t firstSeed, unsigned jobs, double wallSeconds) {
  const double runs = std::max<double>(1.0, static_cast<double>(totals.runs));
  const auto share = [&](uint64_t part) {
    return totals.durationMs == 0
               ? std::string("0.0%")
               : fixed(100.0 * static_cast<double>(part) / static_cast<double>(totals.durationMs),
                       1) +
                     "%";
  };
  const auto mean = [](uint64_t ms, uint64_t count) {
    return count == 0
               ? std::string("-")
               : fixed(static_cast<double>(ms) / 1000.0 / static_cast<double>(count), 1) + " s";
  };
  out << "phus-sim: " << totals.runs << (totals.runs == 1 ? " run" : " runs") << " of "
      << hoursText(options.hours) << " h, seed" << (totals.runs == 1 ? " " : "s ") << firstSeed;
  if (totals.runs > 1) {
    out << ".." << firstSeed + totals.runs - 1;
  }
  out << ", house: " << house;
  if (jobs > 0) {
    out << ", " << jobs << " jobs, " << fixed(wallSeconds, 1) << " s";
  }
  out << "\n"
      << "lines checked  " << totals.lines << "\n"
      << "violations     " << totals.violations;
  if (!totals.failed.empty()) {
    out << " in " << totals.failed.size() << (totals.failed.size() == 1 ? " run" : " runs");
  }
  out << "\n"
      << "house full     " << totals.timesFull << " times ("
      << fixed(static_cast<double>(totals.timesFull) / runs, 1) << " per run), "
      << share(totals.fullMs) << " of the time, " << mean(totals.fullMs, totals.timesFull)
      << " each on average\n"
      << "house empty    " << totals.timesEmpty << " times ("
      << fixed(static_cast<double>(totals.timesEmpty) / runs, 1) << " per run), "
      << share(totals.emptyMs) << " of the time\n"
      << "car thread     operations   waited    share   mean wait   cut short\n";
  for (const auto& [name, t] : totals.cars) {
    char line[160];
    (void)std::snprintf(
        line, sizeof line, "  %-10s %12llu %8llu %7s%% %11s %11llu\n", name.c_str(),
        static_cast<unsigned long long>(t.operations), static_cast<unsigned long long>(t.waited),
        t.operations == 0
            ? "-"
            : fixed(100.0 * static_cast<double>(t.waited) / static_cast<double>(t.operations), 1)
                  .c_str(),
        mean(t.waitMs, t.waited + t.cutShort).c_str(), static_cast<unsigned long long>(t.cutShort));
    out << line;
  }
  if (!totals.failed.empty()) {
    std::sort(totals.failed.begin(), totals.failed.end(),
              [](const SeedOutcome& a, const SeedOutcome& b) { return a.seed < b.seed; });
    constexpr size_t kShown = 20;
    out << "runs with violations (first " << std::min(kShown, totals.failed.size()) << "):\n";
    for (size_t i = 0; i < std::min(kShown, totals.failed.size()); ++i) {
      const SeedOutcome& o = totals.failed[i];
      out << "  seed " << o.seed << ": " << o.violations
          << (o.violations == 1 ? " violation" : " violations") << ", first at " << o.firstViolation
          << "\n"
          << "    replay: " << replayCommand(o.seed, options) << "\n";
    }
  }
}

// --- A sweep over many seeds ----------------------------------------------------

unsigned availableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  }
  return 1;
}

[[noreturn]] void workerMain(int fd, uint64_t first, uint64_t count, unsigned index, unsigned jobs,
                             double hours) {
  // The zygote first, while this process is small.
  RunPool pool(runProgram);
  // Each run's record and check need a few megabytes; keep them in the heap
  // from run to run rather than map and fault them in anew each time.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
  for (uint64_t i = index; i < count; i += jobs) {
    const uint64_t seed = first + i;
    const std::string payload =
        serialise(outcomeOf(checkRun(seed, pool.run(programConfig(seed, hours)))));
    std::string message;
    appendRaw<uint64_t>(message, payload.size());
    message += payload;
    if (!writeAll(fd, message)) {
      std::_Exit(3);
    }
  }
  std::_Exit(0);
}

class Progress {
 public:
  Progress(uint64_t total, bool shown) : total_(total), shown_(shown) {}
  void update(uint64_t done, uint64_t violations) {
    if (!shown_) {
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (done != total_ && now - last_ < std::chrono::milliseconds(100)) {
      return;
    }
    last_ = now;
    constexpr int kWidth = 40;
    const int filled = static_cast<int>(kWidth * done / std::max<uint64_t>(1, total_));
    (void)std::fprintf(stderr, "\r[%.*s%*s] %llu/%llu runs, %llu violations", filled,
                       "########################################", kWidth - filled, "",
                       static_cast<unsigned long long>(done),
                       static_cast<unsigned long long>(total_),
                       static_cast<unsigned long long>(violations));
    (void)std::fflush(stderr);
  }
  void finish() {
    if (shown_) {
      (void)std::fputs("\r\033[K", stderr);
      (void)std::fflush(stderr);
    }
  }

 private:
  uint64_t total_;
  bool shown_;
  std::chrono::steady_clock::time_point last_{};
};

int runSweep(const Options& options, const std::string& house) {
  const uint64_t count = *options.seeds;
  const unsigned jobs = static_cast<unsigned>(
      std::min<uint64_t>(count, options.jobs != 0 ? options.jobs : availableCpus()));
  const auto started = std::chrono::steady_clock::now();
  std::cout.flush();
  (void)std::fflush(nullptr);

  struct Worker {
    pid_t pid = -1;
    int fd = -1;
    std::string pending;
  };
  std::vector<Worker> workers(jobs);
  for (unsigned w = 0; w < jobs; ++w) {
    int fds[2];
    if (pipe(fds) != 0) {
      std::perror("phus-sim: pipe");
      return 1;
    }
    const pid_t pid = fork();
    if (pid < 0) {
      std::perror("phus-sim: fork");
      return 1;
    }
    if (pid == 0) {
      close(fds[0]);
      for (unsigned other = 0; other < w; ++other) {
        close(workers[other].fd);
      }
      workerMain(fds[1], options.first, count, w, jobs, options.hours);
    }
    close(fds[1]);
    workers[w] = {pid, fds[0], {}};
  }

  Totals totals;
  Progress progress(count, isatty(STDERR_FILENO) == 1);
  size_t open = workers.size();
  std::vector<pollfd> polls;
  char chunk[64 * 1024];
  while (open > 0) {
    polls.clear();
    for (const Worker& worker : workers) {
      polls.push_back(
          {worker.fd, worker.fd >= 0 ? static_cast<short>(POLLIN) : static_cast<short>(0), 0});
    }
    if (poll(polls.data(), polls.size(), -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      std::perror("phus-sim: poll");
      return 1;
    }
    for (size_t w = 0; w < workers.size(); ++w) {
      Worker& worker = workers[w];
      if (worker.fd < 0 || polls[w].revents == 0) {
        continue;
      }
      const ssize_t n = read(worker.fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        close(worker.fd);
        worker.fd = -1;
        --open;
        continue;
      }
      worker.pending.append(chunk, static_cast<size_t>(n));
      for (;;) {
        uint64_t size = 0;
        if (worker.pending.size() < sizeof size) {
          break;
        }
        std::memcpy(&size, worker.pending.data(), sizeof size);
        if (worker.pending.size() - sizeof size < size) {
          break;
        }
        totals.add(deserialise(std::string_view(worker.pending).substr(sizeof size, size)));
        worker.pending.erase(0, sizeof size + size);
      }
      progress.update(totals.runs, totals.violations);
    }
  }
  bool workersFailed = false;
  for (const Worker& worker : workers) {
    const int status = waitForChild(worker.pid);
    workersFailed |= !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  }
  progress.finish();
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  printSummary(std::cout, totals, options, house, options.first, jobs, wall);
  if (workersFailed || totals.runs != count) {
    std::cout << "phus-sim: a worker ended early; " << totals.runs << " of " << count
              << " runs were checked\n";
    return 1;
  }
  return totals.violations == 0 ? 0 : 1;
}

// --- One seed ----------------------------------------------------------------------

// Each line of the log, prefixed with the threads that wrote its bytes.
std::string logWithThreads(const CheckedRun& checked) {
  std::string out;
  std::string line;
  std::vector<int> writers;
  const auto endLine = [&](bool newline) {
    std::string names;
    for (int writer : writers) {
      names += names.empty() ? "" : "+";
      names += carName(checked.report.stats, writer);
    }
    char prefix[64];
    (void)std::snprintf(prefix, sizeof prefix, "[%s] ", names.c_str());
    out += prefix;
    out += line;
    if (newline) {
      out += '\n';
    }
    line.clear();
    writers.clear();
  };
  for (const logcheck::Piece& piece : checked.run.pieces) {
    for (char c : piece.text) {
      if (std::find(writers.begin(), writers.end(), piece.writer) == writers.end()) {
        writers.push_back(piece.writer);
      }
      if (c == '\n') {
        endLine(true);
      } else {
        line += c;
      }
    }
  }
  if (!line.empty()) {
    endLine(false);
  }
  return out;
}

bool writeHtml(const Options& options, const std::string& house, const CheckedRun& checked) {
  const uint64_t seed = *options.seed;
  HtmlAbout about;
  about.title = "P-hus, seed " + std::to_string(seed) + ", " + hoursText(options.hours) + " h";
  about.command = "phus-sim --seed " + std::to_string(seed);
  if (options.hours != 1.0) {
    about.command += " --hours " + hoursText(options.hours);
  }
  if (house != "real") {
    about.title += ", broken house '" + house + "'";
    about.command += " --broken " + house;
    for (const BrokenHouse& h : kBrokenHouses) {
      if (house == h.name) {
        about.fault = h.fault;
      }
    }
  }
  about.command += " --html " + options.html;
  std::ostringstream summary;
  Totals totals;
  totals.add(outcomeOf(checked));
  printSummary(summary, totals, options, house, seed, 0, 0);
  about.summary = summary.str();
  std::ofstream file(options.html, std::ios::binary);
  file << renderHtml(checked.run, checked.report, checked.analysis, about, kPladser);
  file.close();
  if (!file) {
    std::cerr << "phus-sim: cannot write " << options.html << "\n";
    return false;
  }
  return true;
}

int runOne(const Options& options, const std::string& house) {
  const uint64_t seed = *options.seed;
  RunConfig config = programConfig(seed, options.hours);
  // Only the page draws the threads' moves on the mutex; they leave the log as it is.
  config.tracePhases = !options.html.empty();
  CheckedRun checked = checkRun(seed, runIsolated(config, runProgram));
  if (!options.html.empty() && !writeHtml(options, house, checked)) {
    return 1;
  }
  if (!options.svg.empty()) {
    std::ofstream file(options.svg, std::ios::binary);
    std::string title =
        "P-hus, seed " + std::to_string(seed) + ", " + hoursText(options.hours) + " h";
    if (house != "real") {
      title += ", broken house '" + house + "'";
    }
    file << renderSvg(checked.analysis, kPladser, title);
    if (!file) {
      std::cerr << "phus-sim: cannot write " << options.svg << "\n";
      return 1;
    }
  }
  if (options.log) {
    std::cout << (options.threads ? logWithThreads(checked) : checked.run.log());
    std::cout.flush();
    for (const logcheck::Violation& v : checked.report.violations) {
      std::cerr << "phus-sim: violation at " << describeViolation(v, checked.report.stats) << "\n";
    }
    if (checked.report.totalViolations > checked.report.violations.size()) {
      std::cerr << "phus-sim: and "
                << checked.report.totalViolations - checked.report.violations.size() << " more\n";
    }
  } else {
    Totals totals;
    totals.add(outcomeOf(checked));
    printSummary(std::cout, totals, options, house, seed, 0, 0);
    for (const logcheck::Violation& v : checked.report.violations) {
      std::cout << "  " << describeViolation(v, checked.report.stats) << "\n";
    }
  }
  return checked.report.ok() ? 0 : 1;
}

std::string executableDirectory() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) {
    return ".";
  }
  std::string text(path, static_cast<size_t>(n));
  return text.substr(0, text.rfind('/'));
}

// Beside phus-sim in the build tree; installed, in PHUS_SIM_RUNNER_DIR, which
// is relative to phus-sim's directory so that the whole tree can move.
std::string runnerPath(const std::string& house) {
  const std::string name = "/phus-sim-broken-" + house;
  const std::string beside = executableDirectory() + name;
  if (access(beside.c_str(), X_OK) == 0) {
    return beside;
  }
  return executableDirectory() + "/" PHUS_SIM_RUNNER_DIR + name;
}

}  // namespace

int simMain(int argc, char** argv, const char* house) {
  Options options;
  try {
    options = parse(argc, argv);
  } catch (const UsageError& error) {
    std::cerr << "phus-sim: " << error.message << "\n(phus-sim --help tells how to use it)\n";
    return 2;
  }
  if (options.help) {
    std::cout << kUsage;
    return 0;
  }
  const std::string self = house;
  if (!options.broken.empty() && options.broken != self) {
    if (self != "real") {
      std::cerr << "phus-sim: this executable runs the broken house '" << self << "' only\n";
      return 2;
    }
    const std::string runner = runnerPath(options.broken);
    std::cout.flush();
    execv(runner.c_str(), argv);
    std::cerr << "phus-sim: cannot run " << runner << ": " << std::strerror(errno) << "\n";
    return 2;
  }
  return options.seeds ? runSweep(options, self) : runOne(options, self);
}

}  // namespace sim
