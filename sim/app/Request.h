// What phus-sim is asked to run, apart from how it shows the runs: the seeds,
// the hours and the house. The command line is read once (Cli.h) and made
// into a request (App.cc); the single run, the sweep and --play take the
// request, not the options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim/kernel/Choices.h"
#include "sim/run/ProgramMachine.h"

namespace sim {

// The house a run is of: the real one, one broken on purpose, or a student's.
struct House {
  std::string broken;  // the name of a house broken on purpose; empty: none
  std::string file;    // --house FILE, made absolute; empty: none

  // As the summary names it: the file, the broken house's name, or "real".
  std::string name() const;
  // The words that ask for it on a command line, each with a blank before:
  // "", " --broken NAME" or " --house FILE" (quoted for the shell).
  std::string commandWords() const;
};

struct RunRequest {
  uint64_t firstSeed = 1;
  uint64_t seeds = 1;  // how many, from firstSeed
  double hours = 1.0;
  House house;
  // How each run's choices are made: from its seed, as always; by the
  // search's strategy for the seed (--search); or given, a run written out
  // (--choices), which gives the one seed too. With `freeRandom` rand()
  // returns a choice of the run (--free-rand).
  std::optional<ChoiceRun> choiceRun;
  bool search = false;
  bool freeRandom = false;
  // The longest a thread may wait for the mutex (--wait-limit).
  uint64_t waitLimitMs = kProgramMutexWaitLimitMs;
  // The longest the run may go without a car driving in or out
  // (--progress-limit).
  uint64_t progressLimitMs = kProgramProgressLimitMs;

  // The command that runs `seed` alone, as it was asked for, from where the
  // person is, without its outputs (see commandName()): "phus-sim --seed 7
  // --hours 0.5 --broken if".
  std::string commandFor(uint64_t seed) const;
  // That command with the log and its writers: what a replay line gives.
  std::string replayCommand(uint64_t seed) const;
  // The title of a picture or a page of the run of `seed`.
  std::string title(uint64_t seed) const;
  // " --seed S" with the words that choose how that seed's run is made
  // (--search, --free-rand), or " --choices WORD" for a run given so.
  std::string runArguments(uint64_t seed) const;
  // How the runs' choices are made, as the summary and the titles say it:
  // "", ", its choices given", ", the search's choices", each perhaps with
  // ", rand() free".
  std::string choiceWords() const;
};

// Hours as the command line takes them back: "1", "0.5", "0.0001".
std::string hoursText(double hours);

}  // namespace sim
