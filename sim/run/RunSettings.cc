// The settings of a run, written and read (see RunSettings.h).
#include "sim/run/RunSettings.h"

#include <array>

#include "sim/kernel/Wire.h"

namespace sim {

namespace {

// Every field of a Machine, in the order the zygote's messages carry them;
// one list, so that the two ends cannot disagree.
static_assert(sizeof(Machine) == 8 * sizeof(uint32_t),
              "a new field of Machine belongs in fieldsOf");
std::array<uint32_t*, 8> fieldsOf(Machine& m) {
  return {&m.calendarPhaseMs, &m.timerTickMs,      &m.sleepJitterMs,   &m.lateSleepPerMille,
          &m.lateSleepMaxMs,  &m.threadStartMaxMs, &m.preemptPerMille, &m.preemptMaxMs};
}

}  // namespace

std::string encodeConfig(const RunConfig& config) {
  std::string body;
  appendRaw<uint64_t>(body, config.seed);
  appendRaw<uint8_t>(body, config.epochFromSeed ? 1 : 0);
  appendRaw<int64_t>(body, config.epochSeconds);
  appendRaw<uint64_t>(body, config.timeLimitMs);
  appendRaw<uint8_t>(body, config.tracePhases ? 1 : 0);
  Machine machine = config.machine;
  for (const uint32_t* field : fieldsOf(machine)) {
    appendRaw<uint32_t>(body, *field);
  }
  appendRaw<uint64_t>(body, config.input.size());
  for (const ScriptedInput& answer : config.input) {
    appendRaw<uint64_t>(body, answer.atMs);
    appendString(body, answer.text);
  }
  return body;
}

bool decodeConfig(std::string_view body, RunConfig* config) {
  WireReader in(body);
  uint8_t fromSeed = 0;
  uint8_t trace = 0;
  uint64_t answers = 0;
  (void)(in.take(&config->seed) && in.take(&fromSeed) && in.take(&config->epochSeconds) &&
         in.take(&config->timeLimitMs) && in.take(&trace));
  for (uint32_t* field : fieldsOf(config->machine)) {
    (void)in.take(field);
  }
  (void)in.take(&answers);
  config->epochFromSeed = fromSeed != 0;
  config->tracePhases = trace != 0;
  config->input.clear();
  for (uint64_t i = 0; i < answers && in.ok(); ++i) {
    ScriptedInput answer;
    if (in.take(&answer.atMs) && in.string(&answer.text)) {
      config->input.push_back(std::move(answer));
    }
  }
  return in.ok();
}

}  // namespace sim
