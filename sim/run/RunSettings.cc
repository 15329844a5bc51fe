// The settings of a run, written and read (see RunSettings.h).
#include "sim/run/RunSettings.h"

#include <array>
#include <cstring>

#include "sim/kernel/Wire.h"

namespace sim {

namespace {

// Every field of a Machine, in the order the zygote's messages carry them;
// one list, so that the two ends cannot disagree.
static_assert(sizeof(Machine) == 8 * sizeof(uint32_t),
              "a new field of Machine belongs in fieldsOf");
// The pointers lead into `m` itself, so encodeConfig() reads through them and decodeConfig()
// writes through them; they are good only while `m` lives. The size check above catches an added
// field, not a changed order.
std::array<uint32_t*, 8> fieldsOf(Machine& m) {
  return {&m.calendarPhaseMs, &m.timerTickMs,      &m.sleepJitterMs,   &m.lateSleepPerMille,
          &m.lateSleepMaxMs,  &m.threadStartMaxMs, &m.preemptPerMille, &m.preemptMaxMs};
}

}  // namespace

// Values go out bare, with no tags or names, so decodeConfig() must take them in this same order
// and at these same widths. A setting added here has to be added there at the same place.
std::string encodeConfig(const RunConfig& config) {
  std::string body;
  appendRaw<uint64_t>(body, config.seed);
  appendRaw<uint8_t>(body, config.epochFromSeed ? 1 : 0);
  appendRaw<int64_t>(body, config.epochSeconds);
  appendRaw<uint64_t>(body, config.timeLimitMs);
  appendRaw<uint8_t>(body, config.tracePhases ? 1 : 0);
  // fieldsOf() gives pointers that can be written through, which a const config cannot supply,
  // hence the copy.
  Machine machine = config.machine;
  for (const uint32_t* field : fieldsOf(machine)) {
    appendRaw<uint32_t>(body, *field);
  }
  appendRaw<uint64_t>(body, config.input.size());
  for (const ScriptedInput& answer : config.input) {
    appendRaw<uint64_t>(body, answer.atMs);
    appendString(body, answer.text);
  }
  appendRaw<uint8_t>(body, static_cast<uint8_t>(config.choiceOrigin));
  appendRaw<uint8_t>(body, config.freeRandom ? 1 : 0);
  appendRaw<uint8_t>(body, config.keepChoices ? 1 : 0);
  appendRaw<uint64_t>(body, config.lineLimit);
  appendRaw<uint64_t>(body, config.searchAfterGiven);
  appendRaw<uint64_t>(body, config.limits.mutexWaitMs);
  appendRaw<uint64_t>(body, config.limits.progressMs);
  appendRaw<uint64_t>(body, config.limits.stepsAtOneInstant);
  appendRaw<uint64_t>(body, config.limits.steps);
  appendRaw<uint8_t>(body, config.limits.houseRules ? 1 : 0);
  appendRaw<uint64_t>(body, config.maxLines);
  appendRaw<uint32_t>(body, config.busyLoopMs);
  appendRaw<uint8_t>(body, config.captureOwnOutput ? 1 : 0);
  appendRaw<uint64_t>(body, config.choices.size());
  // The choices go as their memory image, which holds only while Choice is trivially copyable.
  if (!config.choices.empty()) {
    body.append(reinterpret_cast<const char*>(config.choices.data()),
                config.choices.size() * sizeof(Choice));
  }
  return body;
}

// Fills `config` as it reads, so after a false return some of its fields may already be
// overwritten.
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
  // A corrupt count could be close to 2^64; asking in.ok() on each turn ends the loop once the
  // bytes run out.
  for (uint64_t i = 0; i < answers && in.ok(); ++i) {
    ScriptedInput answer;
    if (in.take(&answer.atMs) && in.string(&answer.text)) {
      config->input.push_back(std::move(answer));
    }
  }
  uint8_t origin = 0;
  uint8_t freeRandom = 0;
  uint8_t keep = 0;
  uint8_t capture = 0;
  uint8_t houseRules = 0;
  uint64_t count = 0;
  std::string_view values;
  // `count` is bounded before it is multiplied, so the product cannot overflow: were a Choice 4
  // bytes, a body of 100 could admit at most 25.
  if (in.take(&origin) && in.take(&freeRandom) && in.take(&keep) && in.take(&config->lineLimit) &&
      in.take(&config->searchAfterGiven) && in.take(&config->limits.mutexWaitMs) &&
      in.take(&config->limits.progressMs) && in.take(&config->limits.stepsAtOneInstant) &&
      in.take(&config->limits.steps) && in.take(&houseRules) && in.take(&config->maxLines) &&
      in.take(&config->busyLoopMs) && in.take(&capture) && in.take(&count) &&
      count <= body.size() / sizeof(Choice) &&
      in.bytes(static_cast<size_t>(count) * sizeof(Choice), &values)) {
    config->choiceOrigin = static_cast<RunConfig::ChoiceOrigin>(origin);
    config->freeRandom = freeRandom != 0;
    config->keepChoices = keep != 0;
    config->captureOwnOutput = capture != 0;
    config->limits.houseRules = houseRules != 0;
    config->choices.resize(static_cast<size_t>(count));
    // Copied rather than read in place, since the bytes in `body` need not be aligned for a
    // Choice.
    if (count != 0) {
      std::memcpy(config->choices.data(), values.data(), values.size());
    }
  }
  // Bytes left over after the last choice make the body malformed too.
  return in.ok() && in.atEnd();
}

}  // namespace sim
