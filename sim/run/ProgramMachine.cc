// The simulated machine's draws for a seed, the run a person would type, and
// the machine described from its own figures.
#include "sim/run/ProgramMachine.h"

#include <cmath>

namespace sim {

// Stirs the seed into one 64-bit number and spends its bits in turn: the lowest picks the timer
// tick, the next the kind of calendar phase, the rest the phase itself. It keeps no state, so a
// seed gives the same machine at each call.
MachineDraws machineForSeed(uint64_t seed) {
  // Apart from the scheduler's generator, which the run itself draws from.
  uint64_t z = seed * 0xD1B54A32D192ED03ULL + 0x8CB92BA72F3D8DD7ULL;
  // The shifts bring high bits down to where the choices are read. Without them the lowest bit
  // would merely alternate from one seed to the next, since the multipliers and the addend are
  // odd.
  z = (z ^ (z >> 32U)) * 0xBF58476D1CE4E5B9ULL;
  z ^= z >> 29U;
  MachineDraws machine;
  machine.timerTickMs = (z & 1U) != 0 ? kProgramCoarseTickMs : 1;
  z >>= 1U;
  // A remainder of 0 gives phase 999, so the second turns after 1 ms; a remainder of 9 gives 990,
  // after 10 ms. The shift in both branches skips the bit just tested.
  if ((z & 1U) != 0) {
    // The second begins 1 to kProgramThreadStartMaxMs ms into the run, while
    // the car threads start.
    machine.calendarPhaseMs =
        1000 - 1 - static_cast<uint32_t>((z >> 1U) % kProgramThreadStartMaxMs);
  } else {
    machine.calendarPhaseMs = static_cast<uint32_t>((z >> 1U) % 1000);
  }
  return machine;
}

RunConfig programConfig(uint64_t seed, double hours) {
  RunConfig config;
  config.seed = seed;
  const MachineDraws machine = machineForSeed(seed);
  config.machine.calendarPhaseMs = machine.calendarPhaseMs;
  config.machine.timerTickMs = machine.timerTickMs;
  config.machine.sleepJitterMs = kProgramJitterMs;
  config.machine.lateSleepPerMille = kProgramLateSleepPerMille;
  config.machine.lateSleepMaxMs = kProgramLateSleepMaxMs;
  config.machine.threadStartMaxMs = kProgramThreadStartMaxMs;
  config.machine.preemptPerMille = kProgramPreemptPerMille;
  config.machine.preemptMaxMs = kProgramPreemptMaxMs;
  // Rounded, not cut, so that a product just below a whole millisecond does not lose it. `hours`
  // must not be negative, for the result is unsigned.
  const auto stopAt = static_cast<uint64_t>(std::llround(hours * 3600.0 * 1000.0));
  config.input = {{0, "s\n"}, {stopAt, "x\n"}, {stopAt, "q\n"}};
  config.timeLimitMs = stopAt + 3600ULL * 1000ULL;
  const uint64_t seconds = config.timeLimitMs / 1000 + 60;
  config.limits.houseRules = true;
  config.limits.mutexWaitMs = kProgramMutexWaitLimitMs;
  config.limits.progressMs = kProgramProgressLimitMs;
  config.limits.stepsAtOneInstant = kProgramStepsAtOneInstant;
  // For one hour the time limit is 7,200 s, so `seconds` is 7,260: 14,520,000 steps and 363,000
  // lines.
  config.limits.steps = seconds * kProgramStepsPerSecond;
  config.maxLines = seconds * kProgramLinesPerSecond;
  config.busyLoopMs = kProgramBusyLoopMs;
  config.captureOwnOutput = true;
  return config;
}

namespace {

// How often, for a chance in a thousand that divides a thousand.
std::string oneIn(uint32_t perMille) {
  // 10 gives 100 and 5 gives 200, both put in words; 0 must not come in, as it is the divisor.
  switch (1000 / perMille) {
    case 100:
      return "a hundred";
    case 200:
      return "two hundred";
    default:
      return std::to_string(1000 / perMille);
  }
}

// Breaks `text` into lines of at most `width` columns at its spaces.
std::string wrap(const std::string& text, size_t width) {
  std::string out;
  size_t lineStart = 0;
  size_t from = 0;
  while (from < text.size()) {
    size_t to = text.find(' ', from);
    if (to == std::string::npos) {
      to = text.size();
    }
    // The 1 is the space before the word: after 70 columns a word of 7 still fits in 78, one of 8
    // does not. A word wider than the line gets a line of its own, uncut.
    if (out.size() > lineStart && out.size() - lineStart + 1 + (to - from) > width) {
      out += '\n';
      lineStart = out.size();
    } else if (out.size() > lineStart) {
      out += ' ';
    }
    out.append(text, from, to - from);
    from = to + 1;
  }
  return out + "\n";
}

}  // namespace

std::string describeProgramMachine() {
  const auto n = [](uint32_t v) { return std::to_string(v); };
  // Only the figures follow the constants. The 1 ms tick and the halves of the seeds are plain
  // text, to be changed together with machineForSeed().
  return wrap(
      "The simulated machine is an imperfect one, drawn from the seed: its timer ticks every 1 "
      "ms or, in half of the seeds, every " +
          n(kProgramCoarseTickMs) + " ms, and overshoots by up to " + n(kProgramJitterMs) +
          " ms; a thread loses the processor for up to " + n(kProgramPreemptMaxMs) +
          " ms at one step in " + oneIn(kProgramPreemptPerMille) + "; one sleep in " +
          oneIn(kProgramLateSleepPerMille) + " ends up to " + n(kProgramLateSleepMaxMs / 1000) +
          " s late, as on a loaded machine; a new thread first runs up to " +
          n(kProgramThreadStartMaxMs) +
          " ms after it is started, and in half of the seeds the calendar second turns while "
          "the car threads start, so that some of them seed their generators with the next "
          "second. Each of these happens on real machines, most of them rarely; here they are "
          "common, so that a few hundred seeds show what a real run shows once in a long while.",
      78);
}

}  // namespace sim
