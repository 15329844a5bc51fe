#include "kit/QelThread.h"

#include <cstdlib>
#include <iostream>
#include <string>
#include <utility>

namespace {

// The initial stack the thread asks for. The platform gives at least its own
// minimum, and the default stack where that is larger.
constexpr size_t kStackRequestBytes = 2000;

// Writes the log's line and ends the process. `reason`, when given, is what
// a person needs to mend it: one line on standard error, written at once,
// while the log's line stays as it always was.
[[noreturn]] void fatal(const char* message, const std::string& reason = "") {
  std::cout << message << std::endl;
  if (!reason.empty()) {
    std::cerr << reason + "\n";
  }
  std::exit(1);
}

}  // namespace

QelThread::QelThread(std::string name) : runable(this), name(std::move(name)) {
  runable->thread = this;
}

QelThread::~QelThread() {
  if (running != 0) {
    fatal("Error - Destructer called on running Thread object");
  }
}

int32_t QelThread::run() { fatal("Error - run metode er ikke implementeret"); }

uint32_t QelThread::threadEntry(void* self) {
  auto* thread = static_cast<QelThread*>(self);
  thread->running = 1;
  const int32_t result = thread->runable->run();
  thread->running = 0;
  return static_cast<uint32_t>(result);
}

void QelThread::start() {
  std::string failure;
  handle =
      platform::startThread(&QelThread::threadEntry, this, kStackRequestBytes, &threadId, &failure);
  if (handle == nullptr) {
    fatal("Error - Thread not started",
          "thread" + (name.empty() ? "" : " '" + name + "'") + ": " + failure);
  }
}

void QelThread::join(uint32_t milliseconds) {
  platform::waitForThread(handle, milliseconds);
  // The field keeps the closed handle's value; nothing uses it again.
  platform::closeThread(handle);
}

void QelThread::stop() { stopRequested = 1; }

int32_t QelThread::isStopped() const { return stopRequested; }
