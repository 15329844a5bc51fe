// Every choice a simulated run makes, read from one sequence: which ready
// thread runs at a yield point, which waiter gets a freed mutex, each
// imperfection of the machine (a thread's late start, a preemption, a sleep's
// overshoot and lateness) and, when the program's rand() is left free, each
// value it returns.
//
// A choice is a whole number from 0 to a limit that the machine or the
// program sets at the moment it is made, and 0 is always the plainest
// option: the running thread goes on (or, when it cannot, the next one by
// number), the first waiter gets the mutex, a thread starts at once, no
// preemption, a sleep exactly on time. Any sequence therefore makes a run
// that the machine could make: a value above its limit counts as the limit,
// and past the end of a given sequence every choice is the plainest.
//
// Each choice is made for the running thread (the one that sleeps, yields,
// is preempted, releases the mutex or starts another) and is marked with its
// number. The sequence comes from a ChoiceSource: a seed, as the simulator
// has always drawn it, so that a seed gives the same run as before; a
// sequence given in full, to replay a run; or a strategy of its own (the
// search). Replayed, each thread takes the next choice marked with its own
// number, so that a choice changed or taken out changes what follows for
// that thread alone, until the threads meet. A choice that has a single
// option is not made at all and takes nothing from the sequence.
//
// Belongs to the Scheduler of the run and is used from its OS thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sim {

enum class ChoiceKind : uint8_t {
  kNextThread = 0,  // 0..ready-1: which ready thread runs, counted from the running one
  kMutexWaiter,     // 0..waiters-1: which waiter, in order of arrival, gets the mutex
  kStartDelay,      // 0..threadStartMaxMs: ms before a started thread first runs
  kPreempt,         // 0 or 1..preemptMaxMs: ms the running thread loses the processor
  kSleepJitter,     // 0..sleepJitterMs: ms a sleep overshoots
  kLateSleep,       // 0 or 1..lateSleepMaxMs: ms a sleep ends later still
  kRandom,          // 0..32767: what rand() returns (only when it is left free)
};
const char* choiceKindName(ChoiceKind kind);

// What the run knows when it makes a choice; a source may use it (the search
// does), a seed or a given sequence does not.
struct ChoiceContext {
  ChoiceKind kind = ChoiceKind::kNextThread;
  uint32_t limit = 0;  // the highest option; at least 1
  int thread = 0;      // the running simulated thread (the one that sleeps, is preempted, ...)
  uint64_t nowMs = 0;
  // kNextThread: the ready threads' numbers, from the one that option 0 runs;
  // option k runs ready[k], which is the ready thread (k + offset) mod its
  // count in order of number.
  const std::vector<int>* ready = nullptr;
  uint32_t offset = 0;
  // kPreempt and kLateSleep: the machine's chance, per thousand, that the
  // choice is not 0.
  uint32_t perMille = 0;
};

// One choice made: for which thread, and its value.
struct Choice {
  uint32_t thread = 0;
  uint32_t value = 0;
  friend bool operator==(const Choice& a, const Choice& b) {
    return a.thread == b.thread && a.value == b.value;
  }
  // By thread, then value: the order in which a shrink prefers one run of the
  // same length to another.
  friend bool operator<(const Choice& a, const Choice& b) {
    return a.thread != b.thread ? a.thread < b.thread : a.value < b.value;
  }
};

class ChoiceSource {
 public:
  virtual ~ChoiceSource() = default;
  // A value from 0 to context.limit; a larger one counts as the limit.
  virtual uint32_t choose(const ChoiceContext& context) = 0;
};

// The choices of a seed: the generator the simulator has always drawn from,
// with the machine's chances, in the same order and number of draws.
class SeededChoices : public ChoiceSource {
 public:
  explicit SeededChoices(uint64_t seed) : state_(seed) {}
  uint32_t choose(const ChoiceContext& context) override;
  // A uniform draw, 0 <= result < bound, for a source built on this one.
  uint64_t draw(uint64_t bound);

 private:
  uint64_t state_;
};

// A sequence given in full: each thread takes the next of its own choices,
// and past the last of them every choice is 0, or comes from `after` when
// one is given (not owned; it outlives this).
class GivenChoices : public ChoiceSource {
 public:
  explicit GivenChoices(const std::vector<Choice>& choices, ChoiceSource* after = nullptr);
  uint32_t choose(const ChoiceContext& context) override;

 private:
  ChoiceSource* after_;
  struct Stream {
    std::vector<uint32_t> values;
    size_t next = 0;
  };
  std::vector<Stream> byThread_;
};

// Makes each choice from a source, clamps it to its limit and, when asked,
// keeps it so that the run can be written out and replayed.
class Choices {
 public:
  explicit Choices(ChoiceSource& source) : source_(source) {}
  Choices(const Choices&) = delete;
  Choices& operator=(const Choices&) = delete;

  // REQUIRES: context.limit >= 1.
  uint32_t choose(const ChoiceContext& context);

  void keep(bool on) { keep_ = on; }
  size_t made() const { return made_; }
  // The choices kept since the last call, in order; empties the store.
  std::vector<Choice> takeKept();

 private:
  ChoiceSource& source_;
  bool keep_ = false;
  size_t made_ = 0;
  std::vector<Choice> kept_;
};

// The most a run's word may ask for: threads numbered below kMostRunThreads
// (the program runs four, a student's house a few more), and at most
// kMostRunChoices choices in all (a searched run makes about 15,000 an hour,
// so this is over 250 hours, and a run replayed from it holds under 200 MB),
// so that no word of a few bytes can ask for more memory than a run needs.
inline constexpr uint32_t kMostRunThreads = 1024;
inline constexpr size_t kMostRunChoices = size_t{1} << 22U;

// A run written out: the seed that gives its calendar and machine, whether
// rand() was left free, and its choices. As text it is one word of letters,
// digits, '-' and '_' after "c1-", short for a run of a few hundred choices.
struct ChoiceRun {
  uint64_t seed = 1;
  bool freeRandom = false;
  std::vector<Choice> choices;
};
std::string encodeChoiceRun(const ChoiceRun& run);
// "" when `text` is a word of encodeChoiceRun(), decoded into `run`; else
// why not, and `run` is left as it was. Bounded as above while it decodes.
std::string decodeChoiceRun(const std::string& text, ChoiceRun* run);

}  // namespace sim
