// The run's record read, and the settings of a run written and read (see
// Records.h).
#include "sim/run/Records.h"

#include <array>

#include "sim/kernel/Wire.h"

namespace sim {

// Rebuilds a run's record from chunks and converts run settings to and from bytes. feed() passes
// new bytes to decode(), which calls the sink for each whole entry, and holds back an incomplete
// tail until more arrives. The settings half is separate: encodeConfig() and decodeConfig() must
// handle the same fields in the same order, since the bytes carry no field names.
void RecordDecoder::feed(std::string_view bytes) {
  if (broken_) {
    return;
  }
  if (pending_.empty()) {
    // The usual case: whole entries straight from the chunk, and only the
    // unfinished last one copied.
    const size_t used = decode(bytes);
    if (!broken_) {
      pending_.assign(bytes.substr(used));
    }
    return;
  }
  pending_.append(bytes);
  const size_t used = decode(pending_);
  pending_.erase(0, used);
  if (broken_) {
    pending_.clear();
  }
}

size_t RecordDecoder::decode(std::string_view bytes) {
  WireReader in(bytes);
  size_t used = 0;
  while (!in.atEnd()) {
    char tag = 0;
    (void)in.take(&tag);
    if (tag == 'P') {
      int32_t writer = 0;
      uint64_t time = 0;
      uint32_t size = 0;
      std::string_view text;
      if (!in.take(&writer) || !in.take(&time) || !in.take(&size) || !in.bytes(size, &text)) {
        break;  // unfinished: the rest comes with the next chunk
      }
      sink_.piece(writer, time, text);
    } else if (tag == 'T') {
      int32_t thread = 0;
      uint64_t time = 0;
      uint8_t kind = 0;
      uint32_t argument = 0;
      if (!in.take(&thread) || !in.take(&time) || !in.take(&kind) || !in.take(&argument)) {
        break;
      }
      sink_.phase(thread, time, static_cast<PhaseKind>(kind), argument);
    } else if (tag == 'E') {
      uint8_t reason = 0;
      int32_t code = 0;
      uint64_t time = 0;
      if (!in.take(&reason) || !in.take(&code) || !in.take(&time)) {
        break;
      }
      sink_.end(static_cast<EndReason>(reason), code, time);
    } else {
      // Entries ahead of the unknown tag have already reached the sink. Without a known tag the
      // entry's length is unknown too, so there is no place to resume.
      broken_ = true;
      break;
    }
    // Advances only past a whole entry. If the first entry ends at byte 30 and the chunk stops at
    // byte 40 inside the second, 30 is returned and feed() keeps the last 10 bytes.
    used = in.position();
  }
  return used;
}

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

// The body is built first because its length goes in front of it, as a uint64_t that does not
// count itself.
std::string encodeConfig(const RunConfig& config) {
  std::string body;
  appendRaw<uint64_t>(body, config.seed);
  appendRaw<uint8_t>(body, config.epochFromSeed ? 1 : 0);
  appendRaw<int64_t>(body, config.epochSeconds);
  appendRaw<uint64_t>(body, config.timeLimitMs);
  appendRaw<uint8_t>(body, config.tracePhases ? 1 : 0);
  // fieldsOf() hands out mutable pointers, so it needs a copy of the const settings.
  Machine machine = config.machine;
  for (const uint32_t* field : fieldsOf(machine)) {
    appendRaw<uint32_t>(body, *field);
  }
  appendRaw<uint64_t>(body, config.input.size());
  for (const ScriptedInput& answer : config.input) {
    appendRaw<uint64_t>(body, answer.atMs);
    appendString(body, answer.text);
  }
  std::string message;
  appendRaw<uint64_t>(message, body.size());
  return message + body;
}

// Individual read results are ignored because in.ok() gives the verdict at the end. On false,
// config may already be partly overwritten.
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
  // Testing in.ok() stops the loop at the first failed read, so a huge count in a short body does
  // not keep it running.
  for (uint64_t i = 0; i < answers && in.ok(); ++i) {
    ScriptedInput answer;
    if (in.take(&answer.atMs) && in.string(&answer.text)) {
      config->input.push_back(std::move(answer));
    }
  }
  return in.ok();
}

}  // namespace sim
