// A process that holds named mutexes for the cross-process tests. It reads
// one command per line on standard input and answers each with one line:
//
//   open NAME        -> created | existed | failed     (opens in the directory argv[1])
//   lock MS          -> signalled | abandoned | timedout | failed   (MS or "inf")
//   unlock           -> released | refused
//   close            -> closed | failed
//   hammer N FILE    -> done | wait I: RESULT | release I refused
//                               N times: lock, add one to the counter in FILE, unlock
//   thread-lock      -> ...       a second thread locks and ends while owning it
//
// The handle is the last one opened. End of input ends the tool without
// closing anything, as a crash would.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/NamedMutex.h"
#include "platform/posix/NamedMutexPosix.h"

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

// The counter is a 64-bit number at the start of FILE, shared through a
// mapping so that each step costs no file-system work: writing a file anew on
// every step waits for the disk on some machines and made the test about the
// disk. The read and the write are separate steps with a pause between, so
// two processes that are not kept apart lose updates.
std::string hammer(platform::MutexHandle handle, long times, const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    return "cannot open " + path;
  }
  void* mapped = mmap(nullptr, sizeof(int64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (mapped == MAP_FAILED) {
    return "cannot map " + path;
  }
  volatile auto* counter = static_cast<volatile int64_t*>(mapped);
  std::string answer = "done";
  for (long i = 0; i < times; ++i) {
    const platform::WaitResult result = platform::waitForMutex(handle, platform::INFINITE);
    if (result != platform::WaitResult::kSignalled) {
      answer = "wait " + std::to_string(i) + ": " + describe(result);
      break;
    }
    const int64_t seen = *counter;
    volatile int pause = 0;
    for (int spin = 0; spin < 2000; ++spin) {
      pause = pause + spin;
    }
    *counter = seen + 1;
    if (!platform::releaseMutex(handle)) {
      answer = "release " + std::to_string(i) + " refused";
      break;
    }
  }
  munmap(mapped, sizeof(int64_t));
  return answer;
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
      answer = hammer(handle, times, path);
    } else if (command == "thread-lock") {
      std::thread([&answer, handle] {
        answer = describe(platform::waitForMutex(handle, platform::INFINITE));
      }).join();
    }
    std::cout << answer << std::endl;
  }
  return 0;
}
