// phus-logcheck: checks a log of the parking house program.
//
//   phus-logcheck [--pladser N] [--oe single|utf8] [--house] [--partial]
//                 [--mutex NAME] [--strict-stop] [FILE | -]
//
// Reads the log from FILE, or from standard input when FILE is absent or "-".
// Prints each violation with its byte offset and line, then a summary. Exit
// status: 0 when the log is clean, 1 on violations, 2 on bad usage or a log
// that cannot be read (or is larger than kMostLogBytes), 3 when the report
// cannot be written.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "checker/CommandLine.h"
#include "checker/CommandLineNumbers.h"
#include "checker/LogChecker.h"
#include "checker/SavedLog.h"

namespace {

// An hour of the program writes about 280 KB: this is some 900 hours. It
// keeps an endless input (/dev/zero) from taking all memory.
constexpr size_t kMostLogBytes = size_t{256} << 20U;

enum ExitStatus : int {
  kExitClean = 0,
  kExitViolations = 1,
  kExitUsage = 2,  // also a log that cannot be read
  kExitReportFailed = 3,
};

constexpr const char* kUsage =
    "usage: phus-logcheck [options] [FILE | -]\n"
    "Checks a log of the parking house program (standard input when FILE is absent or -).\n"
    "  --pladser N     places of the house (default 10)\n"
    "  --oe single     the o-slash is the byte F8 (default: output to a file or pipe)\n"
    "  --oe utf8       the o-slash is UTF-8 C3 B8 (output to a terminal)\n"
    "  --house         a house driven directly, not a whole run of the program\n"
    "  --partial       the log is the beginning of a run that has not ended\n"
    "  --mutex NAME    the house's mutex name (default _QelMutexMonitor_PHUS_1 for a run)\n"
    "  --strict-stop   no operation may open after \"Vent paa exit\"\n"
    "  --help          this text\n"
    "A log larger than 256 MiB is refused.\n"
    "Exit status: 0 clean, 1 violations, 2 bad usage or a log that cannot be read,\n"
    "3 the report cannot be written.\n";

int usageError(const std::string& message) {
  std::cerr << "phus-logcheck: " << message << "\n" << kUsage;
  return kExitUsage;
}

// Writes `text` to standard output, all of it; a report that did not reach
// its reader is a failure of its own, said on standard error.
int writeReport(const std::string& text, int status) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    std::cerr << "phus-logcheck: cannot write the report: "
              << (errno != 0 ? std::strerror(errno) : "write failed") << "\n";
    return kExitReportFailed;
  }
  return status;
}

// The command line into `options` and `file` ("-" for standard input).
// Returns -1 to go on, or the exit status to end with at once.
int parseArguments(const std::vector<std::string>& args, logcheck::CheckOptions* options,
                   std::string* file) {
  bool haveFile = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    auto value = [&]() -> const char* { return i + 1 < args.size() ? args[++i].c_str() : nullptr; };
    if (arg == "--help" || arg == "-h") {
      return writeReport(kUsage, kExitClean);
    }
    if (arg == "--pladser") {
      const char* v = value();
      // 0 stands for "not a number", which the range refuses anyway; a test
      // of the optional itself makes MinGW's GCC 12 at -O3 warn falsely that
      // its value may be read unset.
      const uint64_t places = v == nullptr ? 0 : logcheck::readWholeNumber(v).value_or(0);
      if (places < 1 || places > 1000000) {
        return usageError(std::string("--pladser needs a whole number from 1 to 1000000 in "
                                      "decimal digits, not '") +
                          (v == nullptr ? "" : v) + "'");
      }
      options->pladser = static_cast<int32_t>(places);
    } else if (arg == "--oe") {
      const char* v = value();
      if (v != nullptr && std::strcmp(v, "single") == 0) {
        options->oe = logcheck::OeEncoding::kSingleByte;
      } else if (v != nullptr && std::strcmp(v, "utf8") == 0) {
        options->oe = logcheck::OeEncoding::kUtf8;
      } else {
        return usageError("--oe needs single or utf8");
      }
    } else if (arg == "--house") {
      options->wholeRun = false;
    } else if (arg == "--partial") {
      options->complete = false;
    } else if (arg == "--strict-stop") {
      options->strictStop = true;
    } else if (arg == "--mutex") {
      const char* v = value();
      if (v == nullptr || *v == '\0') {
        return usageError("--mutex needs a name");
      }
      options->mutexName = v;
    } else if (arg == "-" || arg.empty() || arg[0] != '-') {
      if (haveFile) {
        return usageError("more than one log given");
      }
      haveFile = true;
      *file = std::string(arg);
    } else {
      return usageError("unknown option " + std::string(arg));
    }
  }
  return -1;
}

// The C streams are the one reader every system has for a file or standard
// input alike; the unique_ptr below is the stream's one owner.
struct FileCloser {
  void operator()(std::FILE* f) const {
    (void)std::fclose(f);  // NOLINT(cppcoreguidelines-owning-memory)
  }
};

// The whole log from `file`, or from standard input for "-"; false when it
// cannot be read or is too large (said on standard error).
bool readLog(const std::string& file, std::string* log) {
  const bool fromStdin = file == "-";
  const std::string shown = fromStdin ? "standard input" : file;
  std::unique_ptr<std::FILE, FileCloser> opened;
  if (!fromStdin) {
    opened.reset(logcheck::openForReading(file));  // NOLINT(cppcoreguidelines-owning-memory)
    if (!opened) {
      std::cerr << "phus-logcheck: cannot read " << shown << ": " << std::strerror(errno) << "\n";
      return false;
    }
  }
  std::FILE* in = fromStdin ? stdin : opened.get();
  char chunk[64 * 1024];
  for (;;) {
    errno = 0;
    const size_t n = std::fread(chunk, 1, sizeof chunk, in);
    if (log->size() + n > kMostLogBytes) {
      std::cerr << "phus-logcheck: cannot read " << shown << ": it holds more than "
                << (kMostLogBytes >> 20U) << " MiB, the most a log may have\n";
      return false;
    }
    log->append(chunk, n);
    if (n < sizeof chunk) {
      break;
    }
  }
  if (std::ferror(in) != 0) {
    // A directory or /proc/self/mem opens, and fails at the first read.
    std::cerr << "phus-logcheck: cannot read " << shown << ": "
              << (errno != 0 ? std::strerror(errno) : "read failed") << "\n";
    return false;
  }
  return true;
}

}  // namespace

namespace logcheck {

int runCommandLine(const std::vector<std::string>& arguments) {
  CheckOptions options;
  std::string file = "-";
  const int status = parseArguments(arguments, &options, &file);
  if (status >= 0) {
    return status;
  }
  std::string bytes;
  if (!readLog(file, &bytes)) {
    return kExitUsage;
  }
  const std::string shown = file == "-" ? "standard input" : file;
  const SavedLog saved = readSavedLog(bytes, options.oe);
  if (!saved.ok) {
    std::cerr << "phus-logcheck: cannot read " << shown << " as a log: " << saved.reason << "\n";
    return kExitUsage;
  }
  if (!saved.how.empty()) {
    std::cerr << "phus-logcheck: read " << shown << " as saved anew (" << saved.how
              << "); offsets count the bytes the program wrote\n";
  }
  const CheckReport report = checkLog(saved.log, options);
  const int written = writeReport(report.describe(), report.ok() ? kExitClean : kExitViolations);
  // phus writes the o-slash as UTF-8 to a terminal: a log copied from one
  // is right by --oe utf8, and its o-slashes are no fault of the house.
  if (!report.ok() && options.oe == OeEncoding::kSingleByte &&
      saved.log.find("\xC3\xB8") != std::string::npos) {
    std::cerr << "phus-logcheck: this log writes the o-slash as UTF-8 (C3 B8), as phus does on a "
                 "terminal; for a log copied from a terminal, check it with --oe utf8\n";
  }
  return written;
}

}  // namespace logcheck
