// A process that holds named mutexes for the cross-process tests. It reads
// one command per line on standard input and answers each with one line:
//
//   open [SUFFIX]    -> created | existed | failed   (the name argv[1], or argv[1].SUFFIX;
//                       in the directory argv[2] when given, POSIX only)
//   lock MS          -> signalled | abandoned | timedout | failed   (MS or "inf")
//                       a finite timeout that returns before MS have passed
//                       answers "timedout early"
//   unlock           -> released | refused
//   thread-lock      -> ...       a second thread locks and ends while owning it
//   thread-unlock    -> released | refused   a second thread tries to release
//   close            -> closed | failed
//   hammer N FILE    -> done | wait I: RESULT | release I refused | cannot map FILE
//                       N times: lock, add one to the counter in FILE, unlock
//   count FILE       -> the counter in FILE
//
// Handles form a stack: lock, unlock and hammer use the last one opened, and
// close gives up that one. Waits and releases take the path that the monitor
// takes (platform/DirectMutex.h), inline where the platform offers it. End of
// input ends the tool without closing anything, as a crash would.
#include <chrono>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/DirectMutex.h"
#include "platform/NamedMutex.h"
#include "tests/platform/ToolOpen.h"
#include "tests/support/SharedCounter.h"

namespace {

// A finite wait may end this much before its timeout on Windows, whose timers
// run on a tick of about 15.6 ms.
constexpr auto kTimerTick = std::chrono::milliseconds(16);

// One open handle and its inline path, as the open gave them.
struct Held {
  platform::MutexHandle handle = nullptr;
  platform::DirectMutex* direct = nullptr;

  platform::WaitResult wait(uint32_t milliseconds) const {
    return platform::waitForMutex(handle, direct, milliseconds);
  }
  bool release() const { return platform::releaseMutex(handle, direct); }
};

const char* describe(platform::WaitResult result) {
  switch (result) {
    case platform::WaitResult::kSignalled:
      return "signalled";
    case platform::WaitResult::kAbandoned:
      return "abandoned";
    case platform::WaitResult::kTimedOut:
      return "timedout";
    case platform::WaitResult::kFailed:
      break;
  }
  return "failed";
}

std::string lock(const Held& held, const std::string& text) {
  const uint32_t milliseconds =
      text == "inf" ? platform::INFINITE : static_cast<uint32_t>(std::stoul(text));
  const auto before = std::chrono::steady_clock::now();
  const platform::WaitResult result = held.wait(milliseconds);
  const auto waited = std::chrono::steady_clock::now() - before;
  std::string answer = describe(result);
  if (result == platform::WaitResult::kTimedOut &&
      waited + kTimerTick < std::chrono::milliseconds(milliseconds)) {
    answer += " early";
  }
  return answer;
}

// The read and the write are separate steps with a pause between, so two
// processes that are not kept apart lose updates.
std::string hammer(const Held& held, long times, const std::string& path) {
  const testsupport::SharedCounter counter(path);
  if (!counter.valid()) {
    return "cannot map " + path;
  }
  for (long i = 0; i < times; ++i) {
    const platform::WaitResult result = held.wait(platform::INFINITE);
    if (result != platform::WaitResult::kSignalled) {
      return "wait " + std::to_string(i) + ": " + describe(result);
    }
    const int64_t seen = *counter.value();
    volatile int pause = 0;
    for (int spin = 0; spin < 2000; ++spin) {
      pause = pause + spin;
    }
    *counter.value() = seen + 1;
    if (!held.release()) {
      return "release " + std::to_string(i) + " refused";
    }
  }
  return "done";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::cerr << "usage: mutex_tool NAME [DIRECTORY]\n";
    return 2;
  }
  const std::string name = argv[1];
  const std::string directory = argc == 3 ? argv[2] : "";
  std::vector<Held> handles;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    const Held held = handles.empty() ? Held{} : handles.back();
    std::string answer = "unknown";
    if (command == "open") {
      std::string suffix;
      words >> suffix;
      std::string full = name;
      if (!suffix.empty()) {
        full.append(".").append(suffix);
      }
      const platform::OpenedMutex opened = mutextool::openNamed(directory, full);
      if (opened.handle == nullptr) {
        answer = "failed";
      } else {
        handles.push_back({opened.handle, opened.direct});
        answer = opened.alreadyExisted ? "existed" : "created";
      }
    } else if (command == "lock") {
      std::string ms;
      words >> ms;
      answer = lock(held, ms);
    } else if (command == "unlock") {
      answer = held.release() ? "released" : "refused";
    } else if (command == "thread-lock") {
      std::thread([&answer, held] { answer = describe(held.wait(platform::INFINITE)); }).join();
    } else if (command == "thread-unlock") {
      std::thread([&answer, held] { answer = held.release() ? "released" : "refused"; }).join();
    } else if (command == "close") {
      answer = platform::closeMutex(held.handle) ? "closed" : "failed";
      if (!handles.empty()) {
        handles.pop_back();
      }
    } else if (command == "hammer") {
      long times = 0;
      std::string path;
      words >> times >> path;
      answer = hammer(held, times, path);
    } else if (command == "count") {
      std::string path;
      words >> path;
      const testsupport::SharedCounter counter(path);
      answer = counter.valid() ? std::to_string(*counter.value()) : "cannot map " + path;
    }
    std::cout << answer << std::endl;
  }
  return 0;
}
