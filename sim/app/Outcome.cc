// A seed's outcome: taken from its checked run, and sent as bytes (see
// Outcome.h).
#include "sim/app/Outcome.h"

#include "sim/app/Violations.h"
#include "sim/kernel/Wire.h"

namespace sim {

// Reduces a checked run to the figures a sweep adds up, and carries them as a flat string of
// bytes. The bytes hold eight 64-bit numbers, one byte for a failed run, the first violation's
// text, the number of cars, then each car's name and five numbers. No field is tagged, so encoder
// and decoder must change together, in order and in width.
SeedOutcome outcomeOf(const CheckedRun& checked) {
  SeedOutcome outcome;
  outcome.seed = checked.analysis.seed;
  outcome.lines = checked.report.stats.lines;
  outcome.violations = checked.report.totalViolations;
  outcome.failedRun = runFailed(checked.end);
  if (!checked.report.violations.empty()) {
    // Put into words here because the description needs the run's stats, which the outcome does
    // not carry. It stays empty when there is no violation.
    outcome.firstViolation =
        describeViolation(checked.report.violations.front(), checked.report.stats);
  }
  outcome.timesFull = checked.analysis.timesFull;
  outcome.timesEmpty = checked.analysis.timesEmpty;
  outcome.fullMs = checked.analysis.fullMs;
  outcome.emptyMs = checked.analysis.emptyMs;
  outcome.durationMs = checked.analysis.durationMs;
  for (const CarActivity& car : checked.analysis.cars) {
    // Added rather than assigned, so cars of one name share a total: two with 3 and 4 operations
    // give 7.
    outcome.cars[car.name] += {car.operations, car.completed, car.waited, car.cutShort, car.waitMs};
  }
  return outcome;
}

std::string encodeOutcome(const SeedOutcome& o) {
  std::string out;
  for (uint64_t v : {o.seed, o.lines, o.violations, o.timesFull, o.timesEmpty, o.fullMs, o.emptyMs,
                     o.durationMs}) {
    appendRaw<uint64_t>(out, v);
  }
  appendRaw<uint8_t>(out, o.failedRun ? 1 : 0);
  appendString(out, o.firstViolation);
  appendRaw<uint64_t>(out, o.cars.size());
  for (const auto& [name, t] : o.cars) {
    appendString(out, name);
    for (uint64_t v : {t.operations, t.completed, t.waited, t.cutShort, t.waitMs}) {
      appendRaw<uint64_t>(out, v);
    }
  }
  return out;
}

SeedOutcome decodeOutcome(std::string_view bytes) {
  WireReader in(bytes);
  SeedOutcome o;
  for (uint64_t* v : {&o.seed, &o.lines, &o.violations, &o.timesFull, &o.timesEmpty, &o.fullMs,
                      &o.emptyMs, &o.durationMs}) {
    (void)in.take(v);
  }
  uint8_t failedRun = 0;
  (void)in.take(&failedRun);
  o.failedRun = failedRun != 0;
  (void)in.string(&o.firstViolation);
  uint64_t cars = 0;
  (void)in.take(&cars);
  for (uint64_t i = 0; i < cars && in.ok(); ++i) {
    std::string name;
    if (!in.string(&name)) {
      break;
    }
    // The entry is made before its numbers are read, so a car cut off after its name still appears
    // in the map.
    CarTotals& t = o.cars[name];
    for (uint64_t* v : {&t.operations, &t.completed, &t.waited, &t.cutShort, &t.waitMs}) {
      (void)in.take(v);
    }
  }
  return o;
}

}  // namespace sim
