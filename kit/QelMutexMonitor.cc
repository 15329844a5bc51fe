#include "kit/QelMutexMonitor.h"

#include <cstdlib>
#include <iostream>
#include <sstream>

#include "platform/Process.h"

namespace {

// Numbers the unique monitors of the process. Unguarded: only the main thread
// constructs monitors.
int32_t monitorSequence = 0;

}  // namespace

// The name is taken by value, as the monitors' callers have always passed it.
QelMutexMonitor::QelMutexMonitor(std::string name,  // NOLINT(performance-unnecessary-value-param)
                                 int32_t global, int32_t unique) {
  std::ostringstream composed;
  if (global == 0) {
    composed << "P" << platform::currentProcessId();
  }
  int32_t number = 0;
  if (unique != 0) {
    number = ++monitorSequence;
  }
  composed << "_QelMutexMonitor_" << name << "_" << number;
  this->name = composed.str();

  std::cout << "CreateMutex '" << this->name << "'\n";
  const platform::OpenedMutex opened = platform::openOrCreateMutex(this->name);
  handle = opened.handle;
  direct = opened.direct;
  if (handle == nullptr) {
    std::cout << "Error ved create mutex '" << this->name << "'\n";
    // The log's line stays as it always was; what a person needs to mend it
    // goes to standard error, as one line written at once.
    if (!opened.failure.empty()) {
      std::cerr << opened.failure + "\n";
    }
    std::exit(1);
  }
  if (opened.alreadyExisted) {
    std::cout << "Remark: Mutex fantes i forvejen '" << this->name << "'\n";
  }
}

QelMutexMonitor::~QelMutexMonitor() {
  platform::closeMutex(handle);
  std::cout << "Mutex '" << name << "' Closed" << std::endl;
}
