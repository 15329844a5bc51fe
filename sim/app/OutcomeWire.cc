// A seed's outcome in bytes and back (see OutcomeWire.h).
#include "sim/app/OutcomeWire.h"

#include <cstdint>

#include "sim/kernel/Wire.h"

namespace sim {

// Writes an outcome field by field into a string and reads it back by walking the same list of
// fields. The order and width of each field are the whole format, so a field added to one function
// must be added at the same place in the other.
std::string encodeOutcome(const SeedOutcome& o) {
  std::string out;
  for (uint64_t v : {o.seed, o.lines, o.violations, o.timesFull, o.timesEmpty, o.fullMs, o.emptyMs,
                     o.durationMs}) {
    appendRaw<uint64_t>(out, v);
  }
  appendRaw<uint8_t>(out, o.failedRun ? 1 : 0);
  appendString(out, o.firstViolation);
  // The count goes ahead of the cars because nothing marks their end; with none, a zero closes the
  // bytes.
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
  // The count comes from the bytes themselves, so the reader's state also bounds the loop.
  for (uint64_t i = 0; i < cars && in.ok(); ++i) {
    std::string name;
    if (!in.string(&name)) {
      break;
    }
    CarTotals& t = o.cars[name];
    for (uint64_t* v : {&t.operations, &t.completed, &t.waited, &t.cutShort, &t.waitMs}) {
      (void)in.take(v);
    }
  }
  return o;
}

}  // namespace sim
