// The choices of a run that are not the plainest, in words (ChoiceWords.h).
#include "sim/app/ChoiceWords.h"

#include <cstdio>

#include "sim/run/Analysis.h"

namespace sim {
namespace {

// 8000 as "8 s", 7040 as "7.04 s", 20 as "20 ms".
std::string duration(uint32_t ms) {
  if (ms < 1000) {
    return std::to_string(ms) + " ms";
  }
  std::string out = std::to_string(ms / 1000);
  // 7040 leaves 40, written ".040" and trimmed to ".04"; 8000 leaves 0 and gets no fraction. As
  // the remainder is not 0, trimming stops at a digit before it can reach the point.
  if (ms % 1000 != 0) {
    char fraction[8];
    (void)std::snprintf(fraction, sizeof fraction, ".%03u", ms % 1000);
    out += fraction;
    while (out.back() == '0') {
      out.pop_back();
    }
  }
  return out + " s";
}

// M:SS, or H:MM:SS from an hour on; whole seconds.
std::string clock(uint64_t ms) {
  const uint64_t seconds = ms / 1000;
  char text[32];
  // 3725000 ms is 3725 s, told as 1:02:05.
  if (seconds >= 3600) {
    (void)std::snprintf(text, sizeof text, "%llu:%02llu:%02llu",
                        static_cast<unsigned long long>(seconds / 3600),
                        static_cast<unsigned long long>(seconds / 60 % 60),
                        static_cast<unsigned long long>(seconds % 60));
  } else {
    (void)std::snprintf(text, sizeof text, "%llu:%02llu",
                        static_cast<unsigned long long>(seconds / 60),
                        static_cast<unsigned long long>(seconds % 60));
  }
  return text;
}

}  // namespace

// Counts newlines rather than pieces, so a line that arrives in several pieces counts once, when
// its end arrives.
void ChoiceTeller::piece(int /*writer*/, uint64_t timeMs, std::string_view text) {
  nowMs_ = timeMs;
  for (const char c : text) {
    lines_ += c == '\n' ? 1 : 0;
  }
}

// Keeps the count of mutexes each thread owns, which choices() reads to set inCritical. A negative
// thread number only moves the time on.
void ChoiceTeller::phase(int thread, uint64_t timeMs, PhaseKind kind, uint32_t /*argument*/) {
  nowMs_ = timeMs;
  if (thread < 0) {
    return;
  }
  const auto at = static_cast<size_t>(thread);
  if (at >= owned_.size()) {
    owned_.resize(at + 1, 0);
  }
  if (kind == PhaseKind::kMutexOwned) {
    // A count, not a flag: a thread that owns two mutexes and releases one is still inside.
    ++owned_[at];
  } else if (kind == PhaseKind::kMutexReleased && owned_[at] > 0) {
    --owned_[at];
  }
}

void ChoiceTeller::choices(const Choice* made, size_t count) {
  for (size_t i = 0; i < count; ++i, ++made_) {
    // Threads are numbered as they are started, and each but the main one
    // has its start delay chosen when it is started.
    const int started =
        made[i].known != 0 && made[i].kind == ChoiceKind::kStartDelay ? ++starts_ : -1;
    // Skipped only after the start delay above is counted and with made_ still advancing, or later
    // threads and indexes would be numbered too low. Start delays of 0, 0 and 500 give one told
    // choice, with started 3.
    if (made[i].value == 0) {
      continue;
    }
    ToldChoice told;
    told.index = made_;
    told.choice = made[i];
    told.timeMs = nowMs_;
    told.afterLine = lines_;
    told.started = started;
    const size_t thread = made[i].thread;
    // owned_ grows only when a phase names a thread, so a thread not seen there yet may lie past
    // its end and owns nothing.
    told.inCritical = thread < owned_.size() && owned_[thread] > 0;
    told_.push_back(told);
  }
}

std::vector<ToldChoice> ChoiceTeller::told(size_t line) const {
  std::vector<ToldChoice> before;
  for (const ToldChoice& told : told_) {
    if (line == 0 || told.afterLine < line) {
      before.push_back(told);
    }
  }
  return before;
}

std::string tellChoice(const ToldChoice& told, const logcheck::CheckStats& stats) {
  const Choice& c = told.choice;
  const std::string name = carName(stats, static_cast<int>(c.thread));
  const std::string at = " at " + clock(told.timeMs);
  const std::string after = " after line " + std::to_string(told.afterLine);
  // Without a known kind the value has no meaning to put in words, so the choice is told by its
  // place in the sequence, counted from 1.
  if (c.known == 0) {
    return name + "'s choice number " + std::to_string(told.index + 1) + " is " +
           std::to_string(c.value) + ", not 0";
  }
  switch (c.kind) {
    case ChoiceKind::kLateSleep:
      return name + "'s sleep" + at + " is " + duration(c.value) + " late";
    case ChoiceKind::kSleepJitter:
      return name + "'s sleep" + at + " overshoots by " + duration(c.value);
    case ChoiceKind::kPreempt:
      return name + " is preempted " + duration(c.value) +
             (told.inCritical ? " inside its critical section" : "") + after;
    case ChoiceKind::kStartDelay:
      // choices() numbers each known start delay; a ToldChoice that still has the default -1 names
      // no thread, and is told by its starter alone.
      if (told.started >= 0) {
        return carName(stats, told.started) + " first runs " + duration(c.value) + " after " +
               name + " starts it" + at;
      }
      return "the thread that " + name + " starts" + at + " first runs " + duration(c.value) +
             " later";
    case ChoiceKind::kNextThread:
      return name + " gives way" + after + ": the ready thread " + std::to_string(c.value) +
             " places after it runs";
    case ChoiceKind::kMutexWaiter:
      // The value counts waiters from 0, so 1 is told as waiter number 2.
      return name + " hands the mutex" + at + " to its waiter number " +
             std::to_string(c.value + 1) + ", not the first";
    case ChoiceKind::kRandom:
      return name + "'s rand()" + at + " returns " + std::to_string(c.value);
  }
  // Reached by a kind that has no case above; it is told by its kind's name and the bare value.
  return name + "'s " + choiceKindName(c.kind) + " is " + std::to_string(c.value);
}

}  // namespace sim
