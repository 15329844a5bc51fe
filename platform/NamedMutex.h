// A mutex that is found by name and shared between the processes of one user.
//
// Semantics (those the program's monitors are written against):
// - Every process of the same user that opens the same name gets the same
//   mutex. A name exists while at least one handle to it is open somewhere; when
//   the last handle goes, by closeMutex() or because its process died, the name
//   is gone and the next opener creates it anew.
// - Ownership belongs to a thread and is recursive: the owner may wait again
//   and must release once per successful wait.
// - If the owning thread ends, or its process dies, while it owns the mutex, the
//   next waiter becomes the owner and is told kAbandoned.
//
// On POSIX the objects live in a private per-user directory; see
// NamedMutexPosix.cc for how they are kept and how liveness is decided. On
// Windows they are the kernel's own named mutexes in the session's namespace
// (NamedMutexWin32.cc), which have these semantics by themselves; there a
// name may not contain a backslash or a NUL byte, and each open is a distinct
// handle, where POSIX hands out one handle per name per process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Types.h"

namespace platform {

struct NamedMutexEntry;
using MutexHandle = NamedMutexEntry*;

struct OpenedMutex {
  // nullptr when the mutex could neither be opened nor created.
  MutexHandle handle = nullptr;
  // True when the name already existed: some live handle, in this process or
  // another, had it open.
  bool alreadyExisted = false;
  // Empty on success; on failure the step that failed and the system's reason.
  std::string failure;
};

// Opens the mutex called `name`, creating it if the name does not exist. Any
// byte may occur in the name on POSIX; names longer than kMaxMutexNameBytes
// fail.
// Fails (handle nullptr) where the backing directory or file is not a private
// object of this user. Thread-safe.
OpenedMutex openOrCreateMutex(std::string_view name);

// POSIX only. As openOrCreateMutex(), but keeps the objects in `directory`, which must be
// a directory of this user without group or other rights (it is created with
// mode 0700 when missing). For tests and tools that need a namespace of their
// own.
OpenedMutex openOrCreateMutexIn(const std::string& directory, std::string_view name);

// POSIX only. The directory openOrCreateMutex() uses: under /dev/shm, or /tmp where that is
// missing, keyed by the effective user id.
std::string defaultMutexDirectory();

inline constexpr size_t kMaxMutexNameBytes = 80;

// Waits for ownership for at most `milliseconds` (0 only tries, INFINITE waits
// without limit). kSignalled and kAbandoned mean the calling thread now owns
// the mutex once more; kTimedOut and kFailed mean nothing changed.
WaitResult waitForMutex(MutexHandle handle, uint32_t milliseconds);

// Gives up one level of the calling thread's ownership. Returns false, and
// changes nothing, when the calling thread does not own the mutex.
bool releaseMutex(MutexHandle handle);

// Gives up the handle. When it was the last handle anywhere, the name is gone.
// Returns false for a null handle. Closing a handle whose mutex a thread of
// this process still owns is safe; that thread's later release or end
// touches no freed memory.
bool closeMutex(MutexHandle handle);

}  // namespace platform
