// The sources of a run's choices, their keeping, and a run written out as one
// word (see Choices.h).
#include "sim/kernel/Choices.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace sim {
namespace {

uint64_t splitmix64(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31U);
}

// The first format, which every word written before the kinds were kept
// has, and the one with each choice's kind.
constexpr char kFirstPrefix[] = "c1-";
constexpr char kKindsPrefix[] = "c2-";
// A choice's kind in a word of the second format; kUnknownKind for one whose
// kind its run did not note (a choice read from a word of the first format).
constexpr uint64_t kUnknownKind = 7;
// After the thread: a kind, the unknown kind, or zeros of mixed kinds.
constexpr uint64_t kMixedZeros = 8;
constexpr uint64_t kCodes = 16;
// Zeros of one thread and kind in a row from this many on are written as a
// count of their own rather than among zeros of mixed kinds.
constexpr size_t kSameKindRun = 16;
static_assert(static_cast<uint64_t>(ChoiceKind::kRandom) < kUnknownKind,
              "every kind has a code of its own below the unknown one");
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

void appendVarint(std::string& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7FU) | 0x80U));
    value >>= 7U;
  }
  out.push_back(static_cast<char>(value));
}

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

uint64_t SeededChoices::draw(uint64_t bound) { return splitmix64(state_) % bound; }

uint32_t SeededChoices::choose(const ChoiceContext& context) {
  const uint64_t options = uint64_t{context.limit} + 1;
  switch (context.kind) {
    case ChoiceKind::kNextThread: {
      // The generator has always drawn among the ready threads in order of
      // number; counted from the running one, that draw is the same choice.
      const uint64_t index = draw(options);
      return static_cast<uint32_t>((index + options - context.offset % options) % options);
    }
    case ChoiceKind::kPreempt:
    case ChoiceKind::kLateSleep:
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
  return after_ != nullptr ? after_->choose(context) : 0;
}

uint32_t Choices::choose(const ChoiceContext& context) {
  const uint32_t value = std::min(source_.choose(context), context.limit);
  ++made_;
  if (keep_) {
    Choice made{static_cast<uint32_t>(context.thread), value};
    made.kind = context.kind;
    made.known = 1;
    kept_.push_back(made);
  }
  return value;
}

std::vector<Choice> Choices::takeKept() {
  std::vector<Choice> taken;
  taken.swap(kept_);
  return taken;
}

// The bytes: a flags byte, the seed, then items, each a varint of the
// thread and a code (thread * 16 + code, one byte for the program's
// threads): for a code that is a kind, the varint of the choice's value+1,
// or a 0 and the count of two or more zeros of that thread and kind in a
// row; for kMixedZeros, the count of two or more zeros of that thread in a
// row and their kinds, two to a byte (the first in the high half). A thread
// that polls makes zeros of several kinds in turn, and most choices of a run
// are 0, so a run of a few hundred choices fits in a line. The first format
// was the thread alone, a value, and zeros of a thread counted whatever
// their kinds.
std::string encodeChoiceRun(const ChoiceRun& run) {
  std::string bytes;
  bytes.push_back(static_cast<char>(run.freeRandom ? 1 : 0));
  appendVarint(bytes, run.seed);
  const std::vector<Choice>& v = run.choices;
  const auto kindOf = [](const Choice& c) {
    return c.known != 0 ? static_cast<uint64_t>(c.kind) : kUnknownKind;
  };
  const auto zero = [&](size_t i, uint32_t thread) {
    return i < v.size() && v[i].value == 0 && v[i].thread == thread;
  };
  // Zeros of v[i]'s thread and kind from i, counted up to `most`.
  const auto sameKindZeros = [&](size_t i, size_t most) {
    size_t n = 0;
    while (n < most && zero(i + n, v[i].thread) && kindOf(v[i + n]) == kindOf(v[i])) {
      ++n;
    }
    return n;
  };
  for (size_t i = 0; i < v.size();) {
    const uint32_t thread = v[i].thread;
    const uint64_t head = uint64_t{thread} * kCodes;
    const size_t same = v[i].value == 0 ? sameKindZeros(i, SIZE_MAX) : 0;
    if (same >= 2 && (same >= kSameKindRun || !zero(i + same, thread))) {
      appendVarint(bytes, head + kindOf(v[i]));
      appendVarint(bytes, 0);
      appendVarint(bytes, same);
      i += same;
      continue;
    }
    size_t mixed = 0;
    while (zero(i + mixed, thread) && sameKindZeros(i + mixed, kSameKindRun) < kSameKindRun) {
      ++mixed;
    }
    if (mixed >= 2) {
      appendVarint(bytes, head + kMixedZeros);
      appendVarint(bytes, mixed);
      for (size_t k = 0; k < mixed; k += 2) {
        const uint64_t high = kindOf(v[i + k]);
        const uint64_t low = k + 1 < mixed ? kindOf(v[i + k + 1]) : 0;
        bytes.push_back(static_cast<char>((high << 4U) | low));
      }
      i += mixed;
      continue;
    }
    appendVarint(bytes, head + kindOf(v[i]));
    appendVarint(bytes, uint64_t{v[i].value} + 1);
    ++i;
  }
  std::string text = kKindsPrefix;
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
  if (bits > 0) {
    text.push_back(kAlphabet[(buffer << (6 - bits)) & 0x3FU]);
  }
  return text;
}

std::string decodeChoiceRun(const std::string& text, ChoiceRun* run) {
  const std::string first = kFirstPrefix;
  const std::string kinds = kKindsPrefix;
  const bool withKinds = text.compare(0, kinds.size(), kinds) == 0;
  if (!withKinds && text.compare(0, first.size(), first) != 0) {
    return "it does not begin with " + kinds + " (or " + first + ")";
  }
  std::array<int, 256> digit{};
  digit.fill(-1);
  for (int i = 0; i < 64; ++i) {
    digit[static_cast<uint8_t>(kAlphabet[i])] = i;
  }
  std::string bytes;
  bytes.reserve((text.size() - first.size()) * 6 / 8);
  uint32_t buffer = 0;
  unsigned bits = 0;
  for (size_t i = first.size(); i < text.size(); ++i) {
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
    uint64_t code = kUnknownKind;
    if (!takeVarint(bytes, at, &thread)) {
      return damaged;
    }
    if (withKinds) {
      code = thread % kCodes;
      thread /= kCodes;
    }
    if (code > kMixedZeros) {
      return damaged;
    }
    if (thread >= kMostRunThreads) {
      return "it names thread " + std::to_string(thread) + ", and a run has fewer than " +
             std::to_string(kMostRunThreads);
    }
    const auto owner = static_cast<uint32_t>(thread);
    const auto choiceOf = [owner](uint64_t kind) {
      Choice choice{owner, 0};
      if (kind != kUnknownKind) {
        choice.kind = static_cast<ChoiceKind>(kind);
        choice.known = 1;
      }
      return choice;
    };
    if (code == kMixedZeros) {
      // Their kinds take half a byte each: a count that the word cannot
      // hold is a damaged word, found before anything is made of it.
      uint64_t zeros = 0;
      if (!takeVarint(bytes, at, &zeros) || zeros < 2 || (zeros + 1) / 2 > bytes.size() - at) {
        return damaged;
      }
      if (zeros > kMostRunChoices - decoded.choices.size()) {
        return tooMany;
      }
      for (uint64_t k = 0; k < zeros; ++k) {
        const auto byte = static_cast<uint8_t>(bytes[at + k / 2]);
        const uint64_t kind = k % 2 == 0 ? byte >> 4U : byte & 0x0FU;
        if (kind > kUnknownKind) {
          return damaged;
        }
        decoded.choices.push_back(choiceOf(kind));
      }
      at += static_cast<size_t>((zeros + 1) / 2);
      continue;
    }
    uint64_t value = 0;
    if (!takeVarint(bytes, at, &value)) {
      return damaged;
    }
    if (value == 0) {
      uint64_t zeros = 0;
      if (!takeVarint(bytes, at, &zeros) || zeros < 2) {
        return damaged;
      }
      if (zeros > kMostRunChoices - decoded.choices.size()) {
        return tooMany;
      }
      decoded.choices.insert(decoded.choices.end(), zeros, choiceOf(code));
    } else if (value - 1 > UINT32_MAX) {
      return damaged;
    } else if (decoded.choices.size() == kMostRunChoices) {
      return tooMany;
    } else {
      Choice choice = choiceOf(code);
      choice.value = static_cast<uint32_t>(value - 1);
      decoded.choices.push_back(choice);
    }
  }
  *run = std::move(decoded);
  return {};
}

}  // namespace sim
