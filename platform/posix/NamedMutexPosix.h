// What the POSIX named mutex offers its tests and tools beyond
// platform/NamedMutex.h: the test hooks every platform with a place for its
// mutexes has (platform/NamedMutexTestHelper.h), and the name of a mutex's
// file in that place, which only this platform has.
#pragma once

#include <string>
#include <string_view>

#include "platform/NamedMutex.h"
#include "platform/NamedMutexTestHelper.h"

namespace platform {

// Here defaultMutexDirectory() is under /dev/shm, or /tmp where that is
// missing, keyed by the real user id through every user namespace; "" where
// that cannot be told, and openOrCreateMutex() then meets no other process.
//
// The name of the file that holds the mutex `name` inside such a directory,
// for a process of this PID namespace: copies in different PID namespaces
// keep different files and do not meet (and a process that cannot tell its
// PID namespace meets nobody, even in a directory given). The real platform
// only.
std::string mutexFileName(std::string_view name);

}  // namespace platform
