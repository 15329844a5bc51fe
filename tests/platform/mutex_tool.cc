// A process that holds named mutexes for the cross-process tests. It reads
// one command per line on standard input and answers each with one line:
//
//   open NAME        -> created | existed | failed     (opens in the directory argv[1])
//   lock MS          -> signalled | abandoned | timedout | failed   (MS or "inf")
//   unlock           -> released | refused
//   close            -> closed | failed
//   hammer N FILE    -> done      N times: lock, add one to the number in FILE, unlock
//   thread-lock      -> ...       a second thread locks and ends while owning it
//
// The handle is the last one opened. End of input ends the tool without
// closing anything, as a crash would.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/NamedMutex.h"

namespace {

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

uint32_t parseTimeout(const std::string& text) {
  return text == "inf" ? platform::INFINITE : static_cast<uint32_t>(std::stoul(text));
}

void addOne(const std::string& path) {
  long value = 0;
  {
    std::ifstream in(path);
    in >> value;
  }
  std::ofstream out(path, std::ios::trunc);
  out << value + 1 << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: mutex_tool DIRECTORY\n";
    return 2;
  }
  const std::string directory = argv[1];
  platform::MutexHandle handle = nullptr;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    std::string answer = "unknown";
    if (command == "open") {
      std::string name;
      words >> name;
      const platform::OpenedMutex opened = platform::openOrCreateMutexIn(directory, name);
      handle = opened.handle;
      answer = handle == nullptr ? "failed" : opened.alreadyExisted ? "existed" : "created";
    } else if (command == "lock") {
      std::string ms;
      words >> ms;
      answer = describe(platform::waitForMutex(handle, parseTimeout(ms)));
    } else if (command == "unlock") {
      answer = platform::releaseMutex(handle) ? "released" : "refused";
    } else if (command == "close") {
      answer = platform::closeMutex(handle) ? "closed" : "failed";
    } else if (command == "hammer") {
      long times = 0;
      std::string path;
      words >> times >> path;
      for (long i = 0; i < times; ++i) {
        platform::waitForMutex(handle, platform::INFINITE);
        addOne(path);
        platform::releaseMutex(handle);
      }
      answer = "done";
    } else if (command == "thread-lock") {
      std::thread([&answer, handle] {
        answer = describe(platform::waitForMutex(handle, platform::INFINITE));
      }).join();
    }
    std::cout << answer << std::endl;
  }
  return 0;
}
