/*
 * Turns down a non-empty directory with a failure text before opening anything; otherwise opens
 * the name as given.
 */
#include "tests/platform/ToolOpen.h"

namespace mutextool {

platform::OpenedMutex openNamed(const std::string& directory, const std::string& name) {
  if (!directory.empty()) {
    platform::OpenedMutex refused;
    refused.failure = "a directory of its own exists only on POSIX";
    return refused;
  }
  return platform::openOrCreateMutex(name);
}

}  // namespace mutextool
