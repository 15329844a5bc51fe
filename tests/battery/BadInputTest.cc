// Hostile standard input. Each input is a run of its own; the runs go at once
// (they share the house's mutex, as copies of the program may) and each must
// take its answers exactly as the prompts read them: white space skipped, one
// character per prompt, the rest kept for the next, the end of input answering
// every prompt at once.
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/battery/Battery.h"
#include "tests/support/Subprocess.h"

namespace battery {
namespace {

using testsupport::Child;
using testsupport::countOf;

constexpr std::string_view kBlanks = " \t\n\v\f\r";

bool isBlank(char c) { return kBlanks.find(c) != std::string_view::npos; }

// One run fed a hostile input. Each step returns false, with the reason in
// problem, when the program did not do what it must.
class Run {
 public:
  explicit Run(Child child) : child_(std::move(child)) {}

  Child& child() { return child_; }

  // The program has taken exactly prompt - 1 answers from all it was sent,
  // and waits for input at prompt number `prompt` (1 "Start", 2 "Signal
  // stop", 3 "Afsluttet"). A prompt is flushed before the read that waits for
  // its answer, so once the program sleeps in that read, every prompt it has
  // shown is in the pipe.
  bool waitsAtPrompt(int prompt) {
    const auto deadline = std::chrono::steady_clock::now() + kEndBound;
    while (!(child_.waitUntilInputRead(1ms) && sleepsReadingInput(child_.pid()))) {
      if (std::chrono::steady_clock::now() >= deadline) {
        return fail("it did not come to wait for input (prompt " + std::to_string(prompt) + ")");
      }
      std::this_thread::sleep_for(1ms);
    }
    child_.waitForOutput(kNotInAnyLog, 20ms);
    const std::string& log = child_.output();
    const size_t shown =
        countOf(log, kStartPrompt) + countOf(log, kStopPrompt) + countOf(log, kEndPrompt);
    if (shown != static_cast<size_t>(prompt)) {
      return fail("it waits at prompt " + std::to_string(shown) + " instead of prompt " +
                  std::to_string(prompt));
    }
    return true;
  }

  // It ends by itself, within its pauses, with exit 0 and a legal log.
  bool ends() {
    const int status = child_.finish(kEndBound);
    if (status != 0) {
      return fail("exit status " + std::to_string(status) + " (-1: still running)");
    }
    const std::string check = checkLog(child_.output());
    if (!check.empty()) {
      return fail(check);
    }
    return true;
  }

  bool fail(const std::string& why) {
    child_.waitForOutput(kNotInAnyLog, 50ms);  // what has come so far
    problem = why + "\n--- its log:\n" + child_.output();
    return false;
  }

  std::string problem;

 private:
  Child child_;
};

struct InputCase {
  std::string what;
  std::function<bool(Run&)> feed;  // feeds the started run and checks it
  std::function<Child()> start = [] { return startPhus(); };
};

// A random byte: often NUL or 0xFF, sometimes a blank, otherwise anything.
char noiseByte(std::mt19937_64& random) {
  switch (random() % 8) {
    case 0:
      return '\0';
    case 1:
      return '\xFF';
    case 2:
      return kBlanks[random() % kBlanks.size()];
    default:
      return static_cast<char>(random() % 256);
  }
}

char answerByte(std::mt19937_64& random) {
  char c = noiseByte(random);
  while (isBlank(c)) {
    c = noiseByte(random);
  }
  return c;
}

std::string blanks(std::mt19937_64& random, size_t most) {
  std::string out(random() % (most + 1), ' ');
  for (char& c : out) {
    c = kBlanks[random() % kBlanks.size()];
  }
  return out;
}

// Random bytes cut where the answers fall: each part but the last ends with
// the one character that answers its prompt, and the last holds the third
// answer and random bytes after it, which nobody asks for.
InputCase randomBytes(int index, std::mt19937_64& random) {
  const char first = index == 0 ? '\0' : answerByte(random);
  const char second = index == 0 ? '\xFF' : answerByte(random);
  const std::string part1 = blanks(random, 300) + first;
  const std::string part2 = blanks(random, 300) + second;
  std::string part3 = blanks(random, 300) + answerByte(random);
  for (size_t n = 1 + random() % 4000; n > 0; --n) {
    part3 += noiseByte(random);
  }
  return {"random bytes #" + std::to_string(index) + " (" +
              std::to_string(part1.size() + part2.size() + part3.size()) + " bytes)",
          [part1, part2, part3](Run& run) {
            run.child().send(part1);
            if (!run.waitsAtPrompt(2)) {
              return false;
            }
            run.child().send(part2);
            if (!run.waitsAtPrompt(3)) {
              return false;
            }
            run.child().send(part3);
            return run.ends();  // its input still open
          }};
}

std::vector<InputCase> fixedCases() {
  const std::string mebibyte(1 << 20, ' ');
  std::string nonBlank = mebibyte;
  for (size_t i = 0; i < nonBlank.size(); ++i) {
    nonBlank[i] = "phus"[i % 4];
  }
  std::string blankLine = mebibyte;
  for (size_t i = 0; i < blankLine.size(); ++i) {
    blankLine[i] = " \t\v\f\r"[i % 5];  // every blank but the line end
  }
  return {
      {"a 1 MiB line without a line end, input left open",
       [nonBlank](Run& run) {
         // Its first three bytes answer; it must not wait for the line's end.
         std::thread sender([&run, &nonBlank] { run.child().send(nonBlank); });
         const bool ok = run.ends();
         sender.join();
         return ok;
       }},
      {"1 MiB of blanks without a line end, then an answer, then the end",
       [blankLine](Run& run) {
         run.child().send(blankLine);
         if (!run.waitsAtPrompt(1)) {
           return false;
         }
         run.child().send("x");
         if (!run.waitsAtPrompt(2)) {
           return false;
         }
         run.child().closeInput();
         return run.ends();
       }},
      {"only white space, then the end",
       [](Run& run) {
         run.child().send(" \t\n\v\f\r\n\n   \r\n\t");
         if (!run.waitsAtPrompt(1)) {
           return false;
         }
         run.child().closeInput();
         return run.ends();
       }},
      {"standard input closed", [](Run& run) { return run.ends(); },
       [] { return Child::start(shellWithPhus("/bin/sh", "exec \"$@\" <&-")); }},
      {"standard input a directory", [](Run& run) { return run.ends(); },
       [] { return Child::start(phusCommand(), testsupport::Console::kPipes, "/"); }},
      {"three answers in one-byte writes",
       [](Run& run) {
         // Each byte is read before the next is written, so every read of the
         // program's gets one byte.
         auto trickle = [&run](std::string_view bytes) {
           for (const char c : bytes) {
             run.child().send(std::string_view(&c, 1));
             if (!run.child().waitUntilInputRead(kEndBound)) {
               return run.fail("it stopped reading its input");
             }
           }
           return true;
         };
         if (!trickle("\n \t\r\n\n   ") || !run.waitsAtPrompt(1) || !trickle("a") ||
             !run.waitsAtPrompt(2) || !trickle("\n\n b") || !run.waitsAtPrompt(3) ||
             !trickle(" c")) {
           return false;
         }
         return run.ends();  // its input still open
       }},
  };
}

// Runs the cases at once, each on a thread of its own, and returns the
// problems found.
std::vector<std::string> runAll(const std::vector<InputCase>& cases) {
  std::vector<std::string> problems(cases.size());
  std::vector<std::thread> threads;
  threads.reserve(cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    threads.emplace_back([&cases, &problems, i] {
      Run run(cases[i].start());
      // A program that ends before it has read all we send breaks the pipe;
      // the write must then fail here instead of the signal ending the test.
      // (Blocked only now: the program must not inherit it.) A thread's own
      // pending signal goes with the thread.
      sigset_t pipeSignal;
      sigemptyset(&pipeSignal);
      sigaddset(&pipeSignal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
      if (!cases[i].feed(run)) {
        problems[i] = cases[i].what + ": " + run.problem;
      }
    });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  return problems;
}

TEST(BadInputTest, EachInputIsTakenAsThePromptsReadAndTheRunEndsCleanly) {
  ASSERT_TRUE(waitUntilHouseMutexUnused(60s)) << "another process has the house's mutex open";
  std::mt19937_64 random(seed() ^ 0x1DEA);
  std::vector<InputCase> cases = fixedCases();
  const size_t fixed = cases.size();
  for (int i = 0; i < scale().randomInputs; ++i) {
    cases.push_back(randomBytes(i, random));
  }
  // A dozen copies at a time at most, so that a soak run does not swamp the
  // machine with hundreds of them.
  constexpr size_t kAtOnce = 12;
  size_t tried = 0;
  for (size_t from = 0; from < cases.size(); from += kAtOnce) {
    const std::vector<InputCase> batch(
        cases.begin() + static_cast<std::ptrdiff_t>(from),
        cases.begin() + static_cast<std::ptrdiff_t>(std::min(cases.size(), from + kAtOnce)));
    for (const std::string& problem : runAll(batch)) {
      EXPECT_EQ(problem, "");
    }
    tried += batch.size();
  }
  std::cout << "[ battery  ] " << tried << " inputs tried: " << fixed << " fixed, " << tried - fixed
            << " random\n";
  EXPECT_EQ(freshRunProblem(), "");
}

}  // namespace
}  // namespace battery
