// The sources of a run's choices, their keeping, and a run written out as one
// word (see Choices.h).
#include "sim/kernel/Choices.h"

#include <algorithm>
#include <array>
#include <string>

namespace sim {
namespace {

// The state only ever grows by a fixed step, with wraparound intended, so the n-th number depends
// on the starting state and n alone. Changing a constant or a shift changes what every seed
// replays.
uint64_t splitmix64(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31U);
}

constexpr char kTokenPrefix[] = "c1-";
// A character's position is its six-bit value in both directions, so reordering these makes words
// already written decode to other runs.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Seven bits a byte, lowest first, the top bit set while more follow: 300 becomes AC 02. Zero
// still takes one byte.
void appendVarint(std::string& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7FU) | 0x80U));
    value >>= 7U;
  }
  out.push_back(static_cast<char>(value));
}

// Moves `at` past what it reads, even when it fails; `value` is set only on success. Fails when
// the input ends inside a number or a tenth byte still announces another.
bool takeVarint(const std::string& in, size_t& at, uint64_t* value) {
  uint64_t result = 0;
  for (unsigned shift = 0; shift < 64; shift += 7) {
    if (at >= in.size()) {
      return false;
    }
    const auto byte = static_cast<uint8_t>(in[at++]);
    result |= static_cast<uint64_t>(byte & 0x7FU) << shift;
    if ((byte & 0x80U) == 0) {
      *value = result;
      return true;
    }
  }
  return false;
}

}  // namespace

const char* choiceKindName(ChoiceKind kind) {
  switch (kind) {
    case ChoiceKind::kNextThread:
      return "next thread";
    case ChoiceKind::kMutexWaiter:
      return "mutex waiter";
    case ChoiceKind::kStartDelay:
      return "start delay";
    case ChoiceKind::kPreempt:
      return "preemption";
    case ChoiceKind::kSleepJitter:
      return "sleep overshoot";
    case ChoiceKind::kLateSleep:
      return "late sleep";
    case ChoiceKind::kRandom:
      return "rand()";
  }
  return "?";
}

// `bound` must not be 0. Each call advances the state once, so an added or dropped draw shifts
// every later choice of the seed.
uint64_t SeededChoices::draw(uint64_t bound) { return splitmix64(state_) % bound; }

uint32_t SeededChoices::choose(const ChoiceContext& context) {
  // The limit is itself a possible value; widened first, since the largest limit plus one would
  // wrap to 0.
  const uint64_t options = uint64_t{context.limit} + 1;
  switch (context.kind) {
    case ChoiceKind::kNextThread: {
      // The generator has always drawn among the ready threads in order of
      // number; counted from the running one, that draw is the same choice.
      const uint64_t index = draw(options);
      // Options are added before subtracting so that the unsigned sum cannot wrap. With 4 options,
      // offset 1 and index 0 this gives 3: number 0 lies three places after number 1, going round.
      return static_cast<uint32_t>((index + options - context.offset % options) % options);
    }
    case ChoiceKind::kPreempt:
    case ChoiceKind::kLateSleep:
      // The first draw decides whether it happens at all, the second how much, from 1 to the
      // limit; a perMille above 0 therefore needs a limit of at least 1.
      if (draw(1000) >= context.perMille) {
        return 0;
      }
      return static_cast<uint32_t>(1 + draw(context.limit));
    case ChoiceKind::kMutexWaiter:
    case ChoiceKind::kStartDelay:
    case ChoiceKind::kSleepJitter:
    case ChoiceKind::kRandom:
      break;
  }
  return static_cast<uint32_t>(draw(options));
}

GivenChoices::GivenChoices(const std::vector<Choice>& choices, ChoiceSource* after)
    : after_(after) {
  // Only the order within each thread is kept: (0,5), (1,7), (0,2) gives thread 0 the values 5, 2
  // and thread 1 the value 7.
  for (const Choice& choice : choices) {
    if (choice.thread >= byThread_.size()) {
      byThread_.resize(size_t{choice.thread} + 1);
    }
    byThread_[choice.thread].values.push_back(choice.value);
  }
}

uint32_t GivenChoices::choose(const ChoiceContext& context) {
  const auto thread = static_cast<size_t>(context.thread);
  if (thread < byThread_.size()) {
    Stream& stream = byThread_[thread];
    if (stream.next < stream.values.size()) {
      return stream.values[stream.next++];
    }
  }
  // A thread whose values are used up, or that never had any, goes on with the source after, or
  // with 0 when there is none.
  return after_ != nullptr ? after_->choose(context) : 0;
}

uint32_t Choices::choose(const ChoiceContext& context) {
  // Given values may exceed the limit here, so they are cut to it. The cut value is also the one
  // kept, so a replay repeats what the run really used.
  const uint32_t value = std::min(source_.choose(context), context.limit);
  ++made_;
  if (keep_) {
    kept_.push_back({static_cast<uint32_t>(context.thread), value});
  }
  return value;
}

std::vector<Choice> Choices::takeKept() {
  std::vector<Choice> taken;
  taken.swap(kept_);
  return taken;
}

// The bytes: a flags byte, the seed, then each choice as varints of its
// thread and of its value+1, except that two or more zeros in a row for one
// thread are its thread, a 0 and their count. Most choices of a run are 0, so
// a run of a few hundred choices fits in a line.
std::string encodeChoiceRun(const ChoiceRun& run) {
  std::string bytes;
  bytes.push_back(static_cast<char>(run.freeRandom ? 1 : 0));
  appendVarint(bytes, run.seed);
  const std::vector<Choice>& v = run.choices;
  for (size_t i = 0; i < v.size();) {
    // Three zeros of thread 2 become 2, 0, 3, while a single one becomes 2, 1. A stored value is
    // never 0, which leaves 0 free to mark a row.
    size_t zeros = 0;
    while (i + zeros < v.size() && v[i + zeros].value == 0 && v[i + zeros].thread == v[i].thread) {
      ++zeros;
    }
    appendVarint(bytes, v[i].thread);
    if (zeros >= 2) {
      appendVarint(bytes, 0);
      appendVarint(bytes, zeros);
      i += zeros;
    } else {
      appendVarint(bytes, uint64_t{v[i].value} + 1);
      ++i;
    }
  }
  std::string text = kTokenPrefix;
  uint32_t buffer = 0;
  unsigned bits = 0;
  for (const char c : bytes) {
    buffer = (buffer << 8U) | static_cast<uint8_t>(c);
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      text.push_back(kAlphabet[(buffer >> bits) & 0x3FU]);
    }
  }
  // The last 2 or 4 bits are filled up with zeros on the right: the single byte 01 is written AQ.
  if (bits > 0) {
    text.push_back(kAlphabet[(buffer << (6 - bits)) & 0x3FU]);
  }
  return text;
}

// Returns an empty string on success, else the reason as a phrase; `run` is touched only on
// success.
std::string decodeChoiceRun(const std::string& text, ChoiceRun* run) {
  const std::string prefix = kTokenPrefix;
  if (text.compare(0, prefix.size(), prefix) != 0) {
    return "it does not begin with " + prefix;
  }
  std::array<int, 256> digit{};
  digit.fill(-1);
  for (int i = 0; i < 64; ++i) {
    digit[static_cast<uint8_t>(kAlphabet[i])] = i;
  }
  std::string bytes;
  bytes.reserve((text.size() - prefix.size()) * 6 / 8);
  uint32_t buffer = 0;
  unsigned bits = 0;
  for (size_t i = prefix.size(); i < text.size(); ++i) {
    const int d = digit[static_cast<uint8_t>(text[i])];
    if (d < 0) {
      return "it holds a character that no word has";
    }
    buffer = (buffer << 6U) | static_cast<uint32_t>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<char>((buffer >> bits) & 0xFFU));
    }
  }
  std::string damaged = "it is damaged";
  // The prefix alone yields no bytes, and the encoder writes no flags byte above 1.
  if (bytes.empty() || static_cast<uint8_t>(bytes[0]) > 1) {
    return damaged;
  }
  ChoiceRun decoded;
  decoded.freeRandom = bytes[0] == 1;
  size_t at = 1;
  if (!takeVarint(bytes, at, &decoded.seed)) {
    return damaged;
  }
  std::string tooMany =
      "it asks for more than the " + std::to_string(kMostRunChoices) + " choices a run holds";
  while (at < bytes.size()) {
    uint64_t thread = 0;
    uint64_t value = 0;
    if (!takeVarint(bytes, at, &thread) || !takeVarint(bytes, at, &value)) {
      return damaged;
    }
    if (thread >= kMostRunThreads) {
      return "it names thread " + std::to_string(thread) + ", and a run has fewer than " +
             std::to_string(kMostRunThreads);
    }
    const auto owner = static_cast<uint32_t>(thread);
    if (value == 0) {
      uint64_t zeros = 0;
      if (!takeVarint(bytes, at, &zeros) || zeros < 2) {
        return damaged;
      }
      // Checked before the insertion, since a few characters can ask for an enormous count. The
      // size never passes the maximum, so the subtraction cannot wrap.
      if (zeros > kMostRunChoices - decoded.choices.size()) {
        return tooMany;
      }
      decoded.choices.insert(decoded.choices.end(), zeros, Choice{owner, 0});
    } else if (value - 1 > UINT32_MAX) {
      return damaged;
    } else if (decoded.choices.size() == kMostRunChoices) {
      return tooMany;
    } else {
      decoded.choices.push_back({owner, static_cast<uint32_t>(value - 1)});
    }
  }
  *run = std::move(decoded);
  return {};
}

}  // namespace sim
