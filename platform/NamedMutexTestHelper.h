// The named mutex's test hooks: a namespace of one's own for the mutexes a
// test opens. Not part of what the program above the platform layer uses;
// tests and tools call it. Each platform that has a place for its mutexes
// provides these (the POSIX one, platform/posix/NamedMutexPosix.h, and the
// simulated one); Windows keeps its names in the system's own namespace and
// has none.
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

// The directory openOrCreateMutex() uses.
std::string defaultMutexDirectory();

}  // namespace platform
