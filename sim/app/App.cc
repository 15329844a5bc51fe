// phus-sim's entry: read the command line, hand a broken house over to its
// own executable, and run one seed or a sweep.
#include "sim/app/App.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <new>
#include <string>
#include <system_error>

#include "files/OutputFile.h"
#include "sim/app/BoxedHouse.h"
#include "sim/app/Class.h"
#include "sim/app/Cli.h"
#include "sim/app/ExitStatus.h"
#include "sim/app/OneRun.h"
#include "sim/app/Outputs.h"
#include "sim/app/OwnHouse.h"
#include "sim/app/Play.h"
#include "sim/app/Request.h"
#include "sim/app/Shrink.h"
#include "sim/app/Sweep.h"
#include "sim/app/Watch.h"
#include "sim/host/Host.h"

namespace sim {
namespace {

// Standard output must have taken everything: a log or a summary that did not
// reach its reader is a failure of its own.
int withOutputChecked(int status) {
  std::cout.flush();
  if (!std::cout || std::fflush(stdout) != 0) {
    // The failed write left its reason; nothing after it fails on the way
    // here, so nothing replaced it.
    const int error = errno;
    std::cerr << "phus-sim: cannot write standard output"
              << (error != 0 ? ": " + std::generic_category().message(error) : std::string())
              << "\n";
    return std::max(status, static_cast<int>(kExitOutputFailed));
  }
  return status;
}

// What the command line asks to run, and as which house: the executable's
// own (`self`), or a student's file.
RunRequest requestOf(const Options& options, const std::string& self) {
  RunRequest request;
  // A shrink may be given neither: it then searches from --first.
  request.firstSeed = options.seeds ? options.first : options.seed.value_or(options.first);
  request.seeds = options.seeds.value_or(1);
  request.hours = options.hours;
  request.house.file = options.house;
  if (options.house.empty() && self != "real") {
    request.house.broken = self;
  }
  request.choiceRun = options.choiceRun;
  request.search = options.search;
  request.freeRandom = options.freeRandom;
  request.waitLimitMs = options.waitLimitMs.value_or(kProgramMutexWaitLimitMs);
  request.progressLimitMs = options.progressLimitMs.value_or(kProgramProgressLimitMs);
  return request;
}

int runOptions(const Options& options, const std::string& self) {
  const RunRequest request = requestOf(options, self);
  if (options.play) {
    return runPlay(request,
                   {options.speed, options.fromMs, options.stopAtViolation, options.threads});
  }
  if (options.shrink) {
    return runShrink(options, request);
  }
  if (options.seeds) {
    return runSweep(request, options.jobs, options.reports);
  }
  return runOne(request, outputsFor(options));
}

int simMainOf(int argc, char** argv, const char* house) {
  serveRunIfAsked(argc, argv, runServer(runProgram));
  const Options options = parseCommandLine(argc, argv);  // a UsageError goes to simMain()
  if (options.help || options.version) {
    std::cout << (options.help ? usageText() : versionText());
    return withOutputChecked(kExitClean);
  }
  const std::string self = house;
  if (options.checksClass()) {
    if (self != "real") {
      std::cerr << "phus-sim: this executable runs one house; --class is phus-sim's own\n";
      return kExitUsage;
    }
    return withOutputChecked(runClass(options));
  }
  if (!options.house.empty() && self == "real" && options.box) {
    return withOutputChecked(runBoxedHouse(options.house, argc, argv));
  }
  if (!options.house.empty() && self == "real") {
    return runOwnHouse(options.house, argv);
  }
  if (self == "house" && options.house.empty()) {
    std::cerr << "phus-sim: this executable runs a house given by --house only\n";
    return kExitUsage;
  }
  if (!options.broken.empty() && options.broken != self) {
    if (self != "real") {
      std::cerr << "phus-sim: this executable runs the broken house '" << self << "' only\n";
      return kExitUsage;
    }
    return handOverToRunner(options.broken, argv).value_or(kExitRunFailed);
  }
  return withOutputChecked(runOptions(options, self));
}

}  // namespace

int simMain(int argc, char** argv, const char* house) {
  // A file that meets its size limit then fails with its reason (status 3),
  // and no output is left cut by the signal.
  files::ignoreFileSizeSignal();
  // Every catch of phus-sim is here: the browser's build lets this function
  // alone catch (sim/host/web/Modules.cmake).
  try {
    return simMainOf(argc, argv, house);
  } catch (const UsageError& error) {
    std::cerr << "phus-sim: " << error.message << "\n(phus-sim --help tells how to use it)\n";
    return kExitUsage;
  } catch (const std::bad_alloc&) {
    std::cerr << "phus-sim: not enough memory\n";
  } catch (const std::system_error& error) {
    // A thread refused (the user's process limit, say); processes refused
    // are said where they are started.
    std::cerr << "phus-sim: the system refused a thread: " << error.code().message() << "\n";
  }
  return withOutputChecked(kExitRunFailed);
}

}  // namespace sim
