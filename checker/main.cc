// phus-logcheck: checks a log of the parking house program.
//
//   phus-logcheck [--pladser N] [--oe single|utf8] [--house] [--partial]
//                 [--mutex NAME] [--strict-stop] [FILE | -]
//
// Reads the log from FILE, or from standard input when FILE is absent or "-".
// Prints each violation with its byte offset and line, then a summary. Exit
// status: 0 when the log is clean, 1 on violations, 2 on bad usage or an
// unreadable file.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "checker/LogChecker.h"

namespace {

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
    "Exit status: 0 clean, 1 violations, 2 bad usage.\n";

int usageError(const std::string& message) {
  std::cerr << "phus-logcheck: " << message << "\n" << kUsage;
  return 2;
}

bool parseCount(const char* text, int32_t* out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < 1 || v > 1000000) {
    return false;
  }
  *out = static_cast<int32_t>(v);
  return true;
}

// The command line into `options` and `file` ("-" for standard input).
// Returns -1 to go on, or the exit status to end with at once.
int parseArguments(int argc, char** argv, logcheck::CheckOptions* options, std::string* file) {
  bool haveFile = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--pladser") {
      const char* v = value();
      if (v == nullptr || !parseCount(v, &options->pladser)) {
        return usageError("--pladser needs a whole number from 1");
      }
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

// The whole log from `file`, or from standard input for "-"; false when the
// file cannot be read (said on standard error).
bool readLog(const std::string& file, std::string* log) {
  if (file == "-") {
    std::ostringstream all;
    all << std::cin.rdbuf();
    *log = all.str();
    return true;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::cerr << "phus-logcheck: cannot read " << file << ": " << std::strerror(errno) << "\n";
    return false;
  }
  log->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  logcheck::CheckOptions options;
  std::string file = "-";
  const int status = parseArguments(argc, argv, &options, &file);
  if (status >= 0) {
    return status;
  }
  std::string log;
  if (!readLog(file, &log)) {
    return 2;
  }
  const logcheck::CheckReport report = logcheck::checkLog(log, options);
  std::cout << report.describe();
  return report.ok() ? 0 : 1;
}
