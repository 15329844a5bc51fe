#include <sys/stat.h>
#include <unistd.h>

#include "platform/NamedMutex.h"
#include "platform/posix/NamedMutexPosix.h"
#include "tests/kit/BlockedName.h"

namespace testsupport {

BlockedName::BlockedName(const std::string& mutexName) {
  // Make sure the directory exists, then plant the fifo at the name's file.
  const platform::OpenedMutex probe = platform::openOrCreateMutex("KitTestProbe");
  platform::closeMutex(probe.handle);
  place_ = platform::defaultMutexDirectory() + "/" + platform::mutexFileName(mutexName);
  unlink(place_.c_str());
  ok_ = probe.handle != nullptr && mkfifo(place_.c_str(), 0600) == 0;
}

BlockedName::~BlockedName() { unlink(place_.c_str()); }

}  // namespace testsupport
