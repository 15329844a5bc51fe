// What phus-sim is asked to run, apart from how it shows the runs: the seeds,
// the hours and the house. The command line is read once (Cli.h) and made
// into a request (App.cc); the single run, the sweep and --play take the
// request, not the options.
#pragma once

#include <cstdint>
#include <string>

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

  // The command that runs `seed` alone, as it was asked for, from where the
  // person is, without its outputs (see commandName()): "phus-sim --seed 7
  // --hours 0.5 --broken if".
  std::string commandFor(uint64_t seed) const;
  // That command with the log and its writers: what a replay line gives.
  std::string replayCommand(uint64_t seed) const;
  // The title of a picture or a page of the run of `seed`.
  std::string title(uint64_t seed) const;
};

// Hours as the command line takes them back: "1", "0.5", "0.0001".
std::string hoursText(double hours);

}  // namespace sim
