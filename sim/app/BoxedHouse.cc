// A single house in the box (see BoxedHouse.h).
#include "sim/app/BoxedHouse.h"

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "sim/app/ExitStatus.h"
#include "sim/app/OwnHouse.h"
#include "sim/host/Box.h"
#include "sim/host/Host.h"

namespace sim {

// Builds one house outside the box, then runs its runner inside with the caller's command line
// passed on. Each stage that fails ends with its own status before the next begins, so the scratch
// folder is made only after a successful build. The runner's exit status is returned only if it
// started, kept within its time and was not ended by a signal.
int runBoxedHouse(const std::string& houseFile, int argc, char** argv) {
  std::string why;
  if (!buildsHouses(&why)) {
    std::cerr << "phus-sim: --box is not available here: " << why << "\n";
    return kExitUsage;
  }
  if (!boxAvailable(&why)) {
    std::cerr << "phus-sim: " << why << "\n";
    return kExitRunFailed;
  }
  const HouseBuild build = buildOwnHouse(houseFile, "");
  if (build.status != kExitClean) {
    std::cerr << "phus-sim: " << build.message << "\n";
    return build.status;
  }
  std::string failure;
  const std::string scratch = makeScratch(&failure);
  if (scratch.empty()) {
    std::cerr << "phus-sim: " << failure << "\n";
    return kExitRunFailed;
  }
  BoxedCommand command;
  // Points into `build`, which must therefore outlive the runBoxed call below.
  command.directory = &build.cache;
  command.executable = build.runnerName;
  command.argv.push_back(build.runner);
  // The house named as phus-sim made it absolute, since the runner starts in
  // the scratch folder.
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    // A last --house with no file after it fails this test and is passed on as it stands.
    if (word == "--house" && i + 1 < argc) {
      command.argv.push_back(word);
      command.argv.push_back(houseFile);
      ++i;
    } else if (word != "--box") {
      command.argv.push_back(word);
    }
  }
  command.scratch = scratch;
  command.environment = {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + scratch,
                         "TMPDIR=" + scratch,
                         std::string(kHandedOverFrom) + "=" + executableDirectory()};
  // The runner writes to the same output, so text still buffered here would come out after the
  // runner's.
  std::cout.flush();
  const BoxEnd end = runBoxed(command, BoxLimits{}, /*boxed=*/true);
  // Removed before `end` is looked at, so that the returns below need no cleanup of their own.
  removeScratch(scratch);
  if (!end.started) {
    std::cerr << "phus-sim: " << end.failure << "\n";
    return kExitRunFailed;
  }
  if (end.timedOut || end.signal != 0) {
    std::cerr << "phus-sim: the house " << houseFile << " was stopped in the box: "
              << (end.timedOut ? std::string("it ran past the box's time")
                               : signalDescription(end.signal))
              << "\n";
    return kExitRunFailed;
  }
  return end.exitStatus;
}

}  // namespace sim
