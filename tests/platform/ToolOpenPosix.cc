/*
 * Picks the open call by directory: an empty one goes to the general call, otherwise the
 * POSIX-specific one.
 */
#include "platform/posix/NamedMutexPosix.h"
#include "tests/platform/ToolOpen.h"

namespace mutextool {

platform::OpenedMutex openNamed(const std::string& directory, const std::string& name) {
  return directory.empty() ? platform::openOrCreateMutex(name)
                           : platform::openOrCreateMutexIn(directory, name);
}

}  // namespace mutextool
