// The platform layer on the simulator: virtual time, the simulated mutex and
// threads, the per-thread generator, the scripted console and the seeded
// choice between threads. Each case runs its body as the main thread of a
// simulated run in a child process and reads what the body wrote.
#include <chrono>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/NamedMutex.h"
#include "platform/NamedMutexTestHelper.h"
#include "platform/Random.h"
#include "platform/Thread.h"
#include "sim/kernel/Scheduler.h"
#include "sim/run/Runs.h"

namespace {

using platform::INFINITE;
using platform::WaitResult;

// Valid only inside a body, where a simulated run is active; the result is milliseconds on the
// virtual clock, which starts at 0 for each run.
uint64_t now() { return sim::Scheduler::active()->nowMs(); }

// Turns the enumerator into its number, so that a wait's outcome can be written to the log and
// compared as plain text.
int code(WaitResult result) { return static_cast<int>(result); }

// Joins its arguments as a stream would write them.
template <typename... Parts>
std::string cat(const Parts&... parts) {
  std::ostringstream out;
  (out << ... << parts);
  return out.str();
}

// The shared base for the cases here. The calendar start is pinned instead of drawn from the seed,
// so expected logs can hold literal epoch seconds. The limit of 100 virtual hours leaves room for
// the longest sleep, ten hours.
sim::RunConfig idealMachine(uint64_t seed) {
  sim::RunConfig config;
  config.seed = seed;
  config.epochFromSeed = false;
  config.epochSeconds = 1700000000;
  config.timeLimitMs = 100ULL * 3600 * 1000;
  return config;
}

// The body runs in a child process, so what it stores through captured variables never reaches the
// test. Results have to travel as text on std::cout and come back through log().
sim::RunResult run(const std::function<int()>& body, uint64_t seed = 1,
                   std::vector<sim::ScriptedInput> input = {}) {
  sim::RunConfig config = idealMachine(seed);
  config.input = std::move(input);
  return sim::runIsolated(config, body);
}

// The numbers a body wrote, separated by spaces.
std::vector<uint64_t> numbers(const std::string& log) {
  std::istringstream in(log);
  std::vector<uint64_t> values;
  // Stops at the end of the text or at the first piece that is not a number, so a trailing space
  // adds nothing: "101 150 " gives two values.
  for (uint64_t value = 0; in >> value;) {
    values.push_back(value);
  }
  return values;
}

TEST(SimClockTest, SleepMovesTheVirtualClockOnlyAndCalendarTimeFollows) {
  // Real time, taken outside the run, to set against the virtual hours slept inside it.
  const auto started = std::chrono::steady_clock::now();
  const sim::RunResult result = run([] {
    std::cout << platform::calendarTimeSeconds() << " ";
    platform::sleepMs(10U * 3600U * 1000U);  // ten virtual hours
    std::cout << now() << " " << platform::calendarTimeSeconds() << " ";
    platform::sleepMs(1500);
    std::cout << now() << " " << platform::calendarTimeSeconds();
    return 0;
  });
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(result.ended()) << result.endDescription();
  // Ten hours are 36000000 ms and move the calendar by 36000 s. The further 1500 ms move it by one
  // second only, since the calendar reports whole seconds and drops the half.
  EXPECT_EQ(result.log(), "1700000000 36000000 1700036000 36001500 1700036001");
  EXPECT_LT(took, std::chrono::seconds(5));
}

TEST(SimClockTest, WakesSleepersInOrderOfTheirDeadlines) {
  const sim::RunResult result = run([] {
    static const uint32_t pauses[] = {300, 100, 200};
    platform::ThreadHandle threads[3];
    for (int i = 0; i < 3; ++i) {
      threads[i] = platform::startThread(
          [](void* pause) -> uint32_t {
            platform::sleepMs(*static_cast<const uint32_t*>(pause));
            std::cout << now() << ";";
            return 0;
          },
          const_cast<uint32_t*>(&pauses[i]), 0, nullptr);
    }
    // Joined in the order of starting, so the first wait already lasts until 300. That has no
    // effect on the log, because each thread writes its own instant as it wakes.
    for (auto* thread : threads) {
      platform::waitForThread(thread, INFINITE);
      platform::closeThread(thread);
    }
    return 0;
  });
  EXPECT_EQ(result.log(), "100;200;300;");
}

// The machine's imperfections, one at a time on an otherwise ideal machine.
// Each case runs over a few seeds; `check` judges one log ("" when it is
// right), and a case whose draws come from the generator must also give more
// than one outcome over the seeds.
struct MachineCase {
  const char* name;
  // Applied on top of idealMachine(), so a case sets just the imperfection it is about.
  std::function<void(sim::RunConfig&)> machine;
  std::function<int()> body;
  std::function<std::string(const std::vector<uint64_t>&)> check;
  // Compared for equality with "more than one outcome", so false is a demand too: the logs of all
  // the seeds must then be identical.
  bool drawn;
};

// Writes through a pointer into the starter's frame, so the starter must join this thread before
// it reads the value or returns.
uint32_t recordFirstInstant(void* at) {
  *static_cast<uint64_t*>(at) = now();
  return 0;
}

// `at` serves both ways: on entry it holds the length of the sleep, on return the instant of
// waking. The caller must keep it alive, and leave it alone, until the thread is joined.
uint32_t sleepThenRecord(void* at) {
  auto* instant = static_cast<uint64_t*>(at);
  platform::sleepMs(static_cast<uint32_t>(*instant));
  *instant = now();
  return 0;
}

int sleepsOnTheTimersTicks() {
  // Two sleepers due at 3 and 12 ms both wake at the first tick, 16.
  uint64_t due[] = {3, 12};
  platform::ThreadHandle threads[] = {platform::startThread(&sleepThenRecord, &due[0], 0, nullptr),
                                      platform::startThread(&sleepThenRecord, &due[1], 0, nullptr)};
  // With a 16 ms tick, the sleep of 10 from 0 is due at 10 and wakes at 16. The sleep of 16 from
  // there is due exactly on a tick and wakes at 32. The sleep of 17 is due at 49 and wakes at 64.
  for (uint32_t pause : {10U, 16U, 17U}) {
    platform::sleepMs(pause);
    std::cout << now() << " ";
  }
  for (auto* thread : threads) {
    platform::waitForThread(thread, INFINITE);
    platform::closeThread(thread);
  }
  // Read after both joins, when the threads have replaced the pauses by their waking instants.
  std::cout << due[0] << " " << due[1];
  return 0;
}

// With a phase of 990 ms the run starts 990 ms into a calendar second. At 9 ms it stands at 999,
// still the same second; one more millisecond completes it, so the third reading is one higher.
int calendarSecondsAroundThePhase() {
  std::cout << platform::calendarTimeSeconds() << " ";
  platform::sleepMs(9);
  std::cout << platform::calendarTimeSeconds() << " ";
  platform::sleepMs(1);
  std::cout << platform::calendarTimeSeconds() << " " << now();
  return 0;
}

int fiveSleepsOf100() {
  for (int i = 0; i < 5; ++i) {
    // Each sleep is measured from its own start, so the lateness of one does not add to the next.
    const uint64_t from = now();
    platform::sleepMs(100);
    std::cout << now() - from << " ";
  }
  return 0;
}

// The starter writes its own time before it waits, which shows whether starting a thread held it
// up. `first` is read after the join, once the thread has surely set it.
int startAThread() {
  uint64_t first = 0;
  auto* thread = platform::startThread(&recordFirstInstant, &first, 0, nullptr);
  std::cout << now() << " ";
  platform::waitForThread(thread, INFINITE);
  platform::closeThread(thread);
  std::cout << first;
  return 0;
}

// Follows the convention of `check`: an empty string for a match, otherwise the values found, for
// the failure message.
std::string expect(const std::vector<uint64_t>& got, const std::vector<uint64_t>& want) {
  if (got == want) {
    return "";
  }
  std::string text = "got";
  for (uint64_t v : got) {
    text += cat(" ", v);
  }
  return text;
}

TEST(SimMachineTest, EachImperfectionDoesWhatItSaysAndNoMore) {
  const MachineCase cases[] = {
      {"a 16 ms timer", [](sim::RunConfig& c) { c.machine.timerTickMs = 16; },
       sleepsOnTheTimersTicks,
       [](const std::vector<uint64_t>& v) {
         return expect(v, {16, 32, 64, 16, 16});
       },
       false},
      {"the second begins 10 ms into the run",
       [](sim::RunConfig& c) { c.machine.calendarPhaseMs = 990; }, calendarSecondsAroundThePhase,
       [](const std::vector<uint64_t>& v) {
         return expect(v, {1700000000, 1700000000, 1700000001, 10});
       },
       false},
      {"every sleep up to 50 ms late",
       [](sim::RunConfig& c) {
         c.machine.lateSleepPerMille = 1000;
         c.machine.lateSleepMaxMs = 50;
       },
       fiveSleepsOf100,
       [](const std::vector<uint64_t>& v) -> std::string {
         for (uint64_t took : v) {
           // A rate of 1000 per mille makes every sleep late, by at least 1 ms and at most 50, so
           // exactly 100 is wrong as well.
           if (took < 101 || took > 150) {
             return cat("a sleep of 100 took ", took);
           }
         }
         // The loop above would pass a log that is too short, so the count is checked separately.
         return v.size() == 5 ? "" : "not five sleeps";
       },
       true},
      {"a new thread first runs up to 10 ms later",
       [](sim::RunConfig& c) { c.machine.threadStartMaxMs = 10; }, startAThread,
       [](const std::vector<uint64_t>& v) -> std::string {
         // The starter goes on at once.
         return v.size() == 2 && v[0] == 0 && v[1] <= 10 ? "" : expect(v, {});
       },
       true},
  };
  for (const MachineCase& c : cases) {
    std::set<std::string> outcomes;
    for (uint64_t seed = 1; seed <= 20; ++seed) {
      // A fresh configuration for each seed, so no setting carries over from another case.
      sim::RunConfig config = idealMachine(seed);
      c.machine(config);
      const sim::RunResult result = sim::runIsolated(config, c.body);
      ASSERT_TRUE(result.ended()) << c.name << ": " << result.endDescription();
      EXPECT_EQ(c.check(numbers(result.log())), "") << c.name << ", seed " << seed;
      outcomes.insert(result.log());
    }
    EXPECT_EQ(outcomes.size() > 1, c.drawn) << c.name << ": " << outcomes.size() << " outcomes";
  }
}

struct MutexCase {
  const char* name;
  std::function<std::string()> body;
  std::string expected;
};

// A thread that takes `mutex`, then either sleeps `holdMs` and releases it or
// ends while it owns it.
struct Holder {
  platform::MutexHandle mutex;
  uint32_t holdMs;
  bool release;
};

uint32_t hold(void* raw) {
  auto* holder = static_cast<Holder*>(raw);
  platform::waitForMutex(holder->mutex, INFINITE);
  platform::sleepMs(holder->holdMs);
  if (holder->release) {
    platform::releaseMutex(holder->mutex);
  }
  // An arbitrary but recognisable exit code, which abandonedByAnEndedThread() reads back as "exit
  // 7".
  return 7;
}

std::string recursiveOwnership() {
  auto mutex = platform::openOrCreateMutex("m").handle;
  std::string out;
  out += cat(code(platform::waitForMutex(mutex, INFINITE)));
  // A timeout of 0 makes this a test of recursion: the owner gets the mutex again at once instead
  // of timing out. Two waits then need two releases, and the third release is refused.
  out += cat(code(platform::waitForMutex(mutex, 0)));
  out += platform::releaseMutex(mutex) ? "r" : "-";
  out += platform::releaseMutex(mutex) ? "r" : "-";
  out += platform::releaseMutex(mutex) ? "r" : "-";
  return out;
}

std::string timedWaitOnAHeldMutex() {
  auto mutex = platform::openOrCreateMutex("m").handle;
  Holder holder{mutex, 1000, true};
  auto* thread = platform::startThread(&hold, &holder, 0, nullptr);
  // Giving way for 1 ms lets the holder take the mutex at 0, before this thread asks for it. The
  // later times count from here: a wait of 250 ends at 251, and the holder lets go at 1000.
  platform::sleepMs(1);  // the holder has it now
  std::string out = cat(code(platform::waitForMutex(mutex, 0)));
  const WaitResult timed = platform::waitForMutex(mutex, 250);
  out += cat(" ", code(timed), "@", now());
  // A wait that timed out gives no ownership, so this release must fail and leave the holder's
  // ownership as it was.
  out += platform::releaseMutex(mutex) ? " released" : " not-owner";
  const WaitResult unlimited = platform::waitForMutex(mutex, INFINITE);
  out += cat(" ", code(unlimited), "@", now());
  platform::waitForThread(thread, INFINITE);
  platform::closeThread(thread);
  return out;
}

std::string abandonedByAnEndedThread() {
  auto mutex = platform::openOrCreateMutex("m").handle;
  Holder holder{mutex, 500, false};
  auto* thread = platform::startThread(&hold, &holder, 0, nullptr);
  platform::sleepMs(1);
  // The holder ends at 500 without releasing, and that wakes this wait with the abandoned result.
  // The waiter owns the mutex all the same: its release below succeeds, and the next wait reports
  // an ordinary 0.
  const WaitResult taken = platform::waitForMutex(mutex, INFINITE);
  std::string out = cat(code(taken), "@", now());
  uint32_t exitCode = 0;
  platform::waitForThread(thread, INFINITE);
  out += platform::threadExitCode(thread, &exitCode) ? cat(" exit ", exitCode) : " running";
  platform::closeThread(thread);
  out += platform::releaseMutex(mutex) ? " r" : " -";
  out += cat(" ", code(platform::waitForMutex(mutex, 0)));
  return out;
}

std::string abandonedWhileNobodyWaits() {
  auto mutex = platform::openOrCreateMutex("m").handle;
  Holder holder{mutex, 0, false};
  auto* thread = platform::startThread(&hold, &holder, 0, nullptr);
  platform::waitForThread(thread, INFINITE);
  platform::closeThread(thread);
  // The abandonment is kept until someone asks: the first wait after it reports 1. Once that owner
  // has released the mutex the mark is gone, and the second wait reports 0.
  std::string out = cat(code(platform::waitForMutex(mutex, 0)));
  platform::releaseMutex(mutex);
  return out + cat(code(platform::waitForMutex(mutex, 0)));
}

std::string namesExistWhileAHandleIsOpen() {
  auto first = platform::openOrCreateMutex("house");
  auto second = platform::openOrCreateMutex("house");
  // The same name in another directory is a different mutex, so it must not be found to exist
  // already.
  auto other = platform::openOrCreateMutexIn("/elsewhere", "house");
  std::string out;
  out += first.alreadyExisted ? "1" : "0";
  out += second.alreadyExisted ? "1" : "0";
  out += second.handle == first.handle ? "=" : "!";
  out += other.alreadyExisted ? "1" : "0";
  platform::closeMutex(first.handle);
  out += platform::openOrCreateMutex("house").alreadyExisted ? "1" : "0";
  platform::closeMutex(second.handle);
  // Closed twice because the check above opened the name once more and kept no handle of its own.
  // Opens of one name give equal handles, so this one stands for both, and after the second close
  // the name is gone.
  platform::closeMutex(second.handle);
  out += platform::openOrCreateMutex("house").alreadyExisted ? "1" : "0";
  out += platform::openOrCreateMutex(std::string(platform::kMaxMutexNameBytes + 1, 'x')).handle ==
                 nullptr
             ? " long-refused"
             : " long-accepted";
  return out;
}

TEST(SimMutexTest, KeepsTheSemanticsOfTheNamedMutex) {
  // WaitResult: 0 signalled, 1 abandoned, 2 timed out.
  const MutexCase cases[] = {
      {"recursive ownership", recursiveOwnership, "00rr-"},
      {"timed wait on a held mutex", timedWaitOnAHeldMutex, "2 2@251 not-owner 0@1000"},
      {"abandoned by an ended thread", abandonedByAnEndedThread, "1@500 exit 7 r 0"},
      {"abandoned while nobody waits", abandonedWhileNobodyWaits, "10"},
      {"names exist while a handle is open", namesExistWhileAHandleIsOpen, "01=010 long-refused"},
  };
  for (const MutexCase& c : cases) {
    const auto body = c.body;
    const sim::RunResult result = run([body] {
      std::cout << body();
      return 0;
    });
    ASSERT_TRUE(result.ended()) << c.name << ": " << result.endDescription();
    EXPECT_EQ(result.log(), c.expected) << c.name;
  }
}

// Answers the choice of a freed mutex's next owner with `pick`, every other
// choice with 0, and notes the limit each such choice was asked with.
class PickWaiter : public sim::ChoiceSource {
 public:
  explicit PickWaiter(uint32_t pick) : pick_(pick) {}
  uint32_t choose(const sim::ChoiceContext& context) override {
    if (context.kind != sim::ChoiceKind::kMutexWaiter) {
      return 0;
    }
    limits.push_back(context.limit);
    return pick_;
  }
  std::vector<uint32_t> limits;

 private:
  uint32_t pick_;
};

// A thread that arrives at `mutex` after `arrivalMs`, waits for it, notes its
// name once it owns it and gives it back.
struct Waiter {
  platform::MutexHandle mutex;
  uint32_t arrivalMs;
  char name;
  std::string* owners;
};

uint32_t waitThenOwn(void* raw) {
  auto* waiter = static_cast<Waiter*>(raw);
  platform::sleepMs(waiter->arrivalMs);
  platform::waitForMutex(waiter->mutex, INFINITE);
  *waiter->owners += waiter->name;
  platform::releaseMutex(waiter->mutex);
  return 0;
}

// Three threads wait, arriving as a, b, c, while the main thread owns the
// mutex; each release hands it to the waiter the run's choice names, counted
// in order of arrival among those still waiting, and a lone waiter needs no
// choice. Run on an ideal machine in this process, so that the choice of the
// next owner is the only one that is not 0.
TEST(SimMutexTest, TheRunsChoiceNamesTheNextOwnerAmongTheWaiters) {
  struct Case {
    uint32_t pick;
    const char* owners;
  };
  const Case cases[] = {
      {0, "abc"},  // the first to arrive, each time
      {1, "bca"},  // b of a b c, then c of a c, then a alone
      {2, "cba"},  // c of a b c, then b of a b (1, its limit), then a
      {9, "cba"},  // above the limit counts as the limit
  };
  for (const Case& c : cases) {
    PickWaiter source(c.pick);
    sim::SchedulerOptions options;
    options.choices = &source;
    std::string owners;
    int exitCode = -1;
    sim::EndReason reason = sim::EndReason::kDeadlock;
    {
      sim::Scheduler scheduler(options);
      reason = scheduler.run(
          [&owners] {
            auto mutex = platform::openOrCreateMutex("waiters").handle;
            platform::waitForMutex(mutex, INFINITE);
            Waiter waiters[] = {
                {mutex, 1, 'a', &owners}, {mutex, 2, 'b', &owners}, {mutex, 3, 'c', &owners}};
            std::vector<platform::ThreadHandle> threads;
            for (Waiter& waiter : waiters) {
              threads.push_back(platform::startThread(&waitThenOwn, &waiter, 0, nullptr));
            }
            platform::sleepMs(10);  // all three wait by now
            platform::releaseMutex(mutex);
            for (platform::ThreadHandle thread : threads) {
              platform::waitForThread(thread, INFINITE);
              platform::closeThread(thread);
            }
            platform::closeMutex(mutex);
            return 0;
          },
          &exitCode);
    }
    ASSERT_EQ(reason, sim::EndReason::kMainReturned) << "pick " << c.pick;
    EXPECT_EQ(owners, c.owners) << "pick " << c.pick;
    EXPECT_EQ(source.limits, (std::vector<uint32_t>{2, 1}))
        << "pick " << c.pick << ": the limits of the choices of the next owner";
  }
}

TEST(SimThreadTest, WaitsWithATimeoutAndReportsTheExitCode) {
  const sim::RunResult result = run([] {
    uint32_t id = 0;
    auto* thread = platform::startThread(
        [](void*) -> uint32_t {
          platform::sleepMs(800);
          return 42;
        },
        nullptr, 2000, &id);
    uint32_t exitCode = 0;
    // One statement per step: the order of evaluation within one is open.
    std::cout << (id != 0 ? "id " : "id0 ") << code(platform::waitForThread(thread, 0)) << " ";
    // The thread sleeps until 800, so this wait gives up at 300 and the exit code is not there
    // yet. The unlimited wait then returns at 800.
    const WaitResult timed = platform::waitForThread(thread, 300);
    std::cout << code(timed) << "@" << now() << " ";
    std::cout << (platform::threadExitCode(thread, &exitCode) ? "ended" : "running") << " ";
    const WaitResult unlimited = platform::waitForThread(thread, INFINITE);
    std::cout << code(unlimited) << "@" << now() << " ";
    std::cout << (platform::threadExitCode(thread, &exitCode) ? exitCode : 0U) << " ";
    // An ended thread stays signalled until its handle is closed, so a second wait succeeds at
    // once. A null handle gives 3, a result of its own apart from a timeout.
    std::cout << code(platform::waitForThread(thread, 0)) << " ";
    std::cout << code(platform::waitForThread(nullptr, 0));
    platform::closeThread(thread);
    return 0;
  });
  EXPECT_EQ(result.log(), "id 2 2@300 running 0@800 42 0 3");
}

TEST(SimThreadTest, EveryThreadDrawsFromItsOwnGenerator) {
  const sim::RunResult result = run([] {
    // Thread 1 seeds 1 and draws three; the main thread seeds 1 too and draws
    // between thread 1's draws, which must not move thread 1's sequence.
    auto* thread = platform::startThread(
        [](void*) -> uint32_t {
          platform::seedRandom(1);
          for (int i = 0; i < 3; ++i) {
            std::cout << "t" << platform::nextRandom() << " ";
            platform::sleepMs(10);
          }
          return 0;
        },
        nullptr, 0, nullptr);
    platform::seedRandom(1);
    for (int i = 0; i < 3; ++i) {
      // Thread 1 draws at 0, 10 and 20 and this one at 5, 15 and 25, so the draws alternate. With
      // one shared generator the first draw here would be 18467, the second of the sequence, and
      // not 41.
      platform::sleepMs(5);
      std::cout << "m" << platform::nextRandom() << " ";
      platform::sleepMs(5);
    }
    platform::waitForThread(thread, INFINITE);
    platform::closeThread(thread);
    return 0;
  });
  EXPECT_EQ(result.log(), "t41 m41 t18467 m18467 t6334 m6334 ");
}

TEST(SimSchedulerTest, EndsADeadlockInsteadOfHanging) {
  const sim::RunResult result = run([] {
    // Static, so the thread's lambda can use them without a capture, as a function passed by plain
    // pointer must.
    static platform::MutexHandle a = platform::openOrCreateMutex("a").handle;
    static platform::MutexHandle b = platform::openOrCreateMutex("b").handle;
    platform::startThread(
        [](void*) -> uint32_t {
          platform::waitForMutex(b, INFINITE);
          platform::sleepMs(10);
          platform::waitForMutex(a, INFINITE);
          return 0;
        },
        nullptr, 0, nullptr);
    platform::waitForMutex(a, INFINITE);
    // Both threads sleep while holding their first mutex, so each has one before either asks for
    // the other's. At 10 both are blocked without a timeout and nothing is left to wake them,
    // which is where the run must end.
    platform::sleepMs(10);
    platform::waitForMutex(b, INFINITE);
    return 0;
  });
  ASSERT_TRUE(result.recorded);
  EXPECT_EQ(result.endReason, sim::EndReason::kDeadlock);
  EXPECT_EQ(result.endTimeMs, 10U);
  EXPECT_FALSE(result.ended());
}

TEST(SimSchedulerTest, SeedChoosesTheInterleavingAndRepeatsIt) {
  // Two threads ready at the same instant, each writing three pieces.
  const auto body = [] {
    for (const char* name : {"a", "b"}) {
      platform::startThread(
          [](void* text) -> uint32_t {
            // Both sleeps end at 100, so the clock does not order the two threads and the choice
            // falls to the seed.
            platform::sleepMs(100);
            for (int i = 0; i < 3; ++i) {
              std::cout << static_cast<const char*>(text);
            }
            return 0;
          },
          const_cast<char*>(name), 0, nullptr);
    }
    // Stands in for joining the threads: they write at 100, well before the main thread returns at
    // 1000.
    platform::sleepMs(1000);
    return 0;
  };
  std::set<std::string> seen;
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    const std::string log = run(body, seed).log();
    EXPECT_EQ(run(body, seed).log(), log) << "seed " << seed;
    seen.insert(log);
  }
  // If each thread wrote its three pieces undisturbed there would be just two logs, aaabbb and
  // bbbaaa. Four or more prove that the scheduler also switches between the pieces.
  EXPECT_GE(seen.size(), 4U) << "40 seeds gave only " << seen.size() << " interleavings";
}

TEST(SimConsoleTest, AnswersArriveAtTheirTimesThenTheInputEnds) {
  const sim::RunResult result = run(
      [] {
        for (int i = 0; i < 4; ++i) {
          char c = 0;
          // Extraction skips white space, so the blank lines at 500 are consumed and the read goes
          // on waiting until 700. The b of that line stays in the buffer and answers the second
          // read without any time passing.
          std::cin >> c;
          std::cout << (std::cin ? std::string(1, c) : std::string("eof")) << "@" << now() << " ";
          // A read that meets the end leaves the stream failed, and further reads would then fail
          // without trying; clearing it lets each read stand alone.
          std::cin.clear();
        }
        return 0;
      },
      1, {{500, "  \n\n"}, {700, " ab\n"}, {900, "c\n"}});
  // Blank lines answer nothing; the rest of a line answers the next read.
  EXPECT_EQ(result.log(), "a@700 b@700 c@900 eof@900 ");
}

}  // namespace
