// What the POSIX named mutex offers beyond platform/NamedMutex.h: the place
// where it keeps its objects, for the tests and tools of this platform. The
// simulated platform provides the same two functions, so that its tests can
// open a name in a second place too.
#pragma once

#include <string>
#include <string_view>

#include "platform/NamedMutex.h"

namespace platform {

// As openOrCreateMutex(), but keeps the objects in `directory`, which must be
// a directory of this user without group or other rights (it is created with
// mode 0700 when missing). For tests and tools that need a namespace of their
// own.
OpenedMutex openOrCreateMutexIn(const std::string& directory, std::string_view name);

// The directory openOrCreateMutex() uses: under /dev/shm, or /tmp where that is
// missing, keyed by the effective user id as the user namespace above this
// process numbers it (the id itself outside any user namespace).
std::string defaultMutexDirectory();

// The name of the file that holds the mutex `name` inside such a directory,
// for a process of this PID namespace: copies in different PID namespaces
// keep different files and do not meet. The real platform only.
std::string mutexFileName(std::string_view name);

}  // namespace platform
