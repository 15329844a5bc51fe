// The machine phus-sim runs the program on, and the console a person would
// type for a run: its figures written once, for the runs, --help and the
// tests.
//
// The car threads pause 4 to 8 s (driving in) and 2 to 4 s (driving out), and
// each seeds its generator with the calendar second in which it starts, so on
// an ideal machine the program keeps in step and misses whole families of
// interleavings that a real one shows now and then. This machine has
// - a timer that overshoots by up to 2 ms, and that ticks every millisecond
//   or, in half of the seeds, every 16 ms (a coarse system timer), so that
//   two waiting cars often look at the house at the same instant;
// - a thread that loses the processor for 1 to 20 ms at one yield point in a
//   hundred, and a sleep in two hundred that ends up to 8 s late (a loaded
//   machine), so that a drive-out now and then takes longer than a drive-in's
//   pause and two drive-ins come to wait at once. Without such delays that
//   hardly ever happens: a drive-in pauses at least 4 s, a drive-out less;
// - threads that first run up to 10 ms after they are started, and a calendar
//   second that, in half of the seeds, begins during those starts, so that
//   some car threads seed with the next second and draw other pauses. On a
//   real machine, where the starts take far less than a millisecond, that
//   moment is rare; here it is made common.
#pragma once

#include <cstdint>
#include <string>

#include "sim/run/Run.h"

namespace sim {

inline constexpr uint32_t kProgramJitterMs = 2;
inline constexpr uint32_t kProgramCoarseTickMs = 16;
inline constexpr uint32_t kProgramPreemptPerMille = 10;
inline constexpr uint32_t kProgramPreemptMaxMs = 20;
inline constexpr uint32_t kProgramLateSleepPerMille = 5;
inline constexpr uint32_t kProgramLateSleepMaxMs = 8000;
inline constexpr uint32_t kProgramThreadStartMaxMs = 10;

// The bounds past which a house is at fault (sim/kernel/Fault.h), each far
// beyond what the real house comes to. Measured over 2,000 seeds and 2,000
// searched runs of an hour each (with rand() free and not):
// - a wait for the mutex of more than a minute: the real house's longest
//   is under 50 ms in the seeds and under 350 ms in the searched runs, where
//   the owner is preempted again and again (no car holds the mutex across a
//   sleep); --wait-limit changes it;
// - ten minutes without a car that drives in or out: the real house's
//   longest gap is under 20 s in 10,000 seeds (the drive-ins' pauses of up
//   to 8 s, a sleep that ends late) and under 25 s in 1,000 searched runs
//   with rand() free and not (the longest come as the program stops, when
//   the search keeps the last car's sleeps late); --progress-limit changes it;
// - more than a hundred thousand steps at one instant of virtual time: the
//   real house never takes 100;
// - more steps, and more lines, per second of the run's time limit than 2,000
//   and 50: the real house stays clean at a fifth of the one and a tenth of
//   the other (an hour writes about 8,600 lines);
// - two seconds of the machine's own time without one step: the real house
//   takes thousands of steps per millisecond of it.
inline constexpr uint64_t kProgramMutexWaitLimitMs = uint64_t{60} * 1000;
inline constexpr uint64_t kProgramProgressLimitMs = uint64_t{10} * 60 * 1000;
inline constexpr uint64_t kProgramStepsAtOneInstant = uint64_t{100} * 1000;
inline constexpr uint64_t kProgramStepsPerSecond = 2000;
inline constexpr uint64_t kProgramLinesPerSecond = 50;
inline constexpr uint32_t kProgramBusyLoopMs = 2000;

// What the seed decides of the machine above.
struct MachineDraws {
  uint32_t timerTickMs = 1;
  uint32_t calendarPhaseMs = 0;
};
MachineDraws machineForSeed(uint64_t seed);

// The console a person would type for a run of `hours`: "s" at once, "x" after
// `hours`, "q" right after; a time limit an hour past the stop; the machine
// and the bounds above; the house's own prints kept apart.
RunConfig programConfig(uint64_t seed, double hours);

// The machine above in a paragraph for --help, its figures from the constants.
std::string describeProgramMachine();

}  // namespace sim
