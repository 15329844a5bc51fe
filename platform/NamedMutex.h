// A mutex that is found by name and shared between the processes of one user.
//
// Semantics (those the program's monitors are written against):
// - Every process of the same user that opens the same name gets the same
//   mutex, within one PID namespace and one session: processes that number
//   their threads differently never meet (see the platform's file). A name exists while at least
//   one handle to it is open somewhere; when the last handle goes, by closeMutex() or because its
//   process died, the name is gone and the next opener creates it anew.
// - Ownership belongs to a thread and is recursive: the owner may wait again
//   and must release once per successful wait.
// - If the owning thread ends, or its process dies, while it owns the mutex, the
//   next waiter becomes the owner and is told kAbandoned.
//
// Every platform implements this header; where and how it keeps the objects is
// its own affair. On POSIX they live in a private per-user directory; see
// platform/posix/NamedMutexPosix.cc for how they are kept and how liveness is
// decided. On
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
struct DirectMutex;  // see platform/DirectMutex.h

struct OpenedMutex {
  // nullptr when the mutex could neither be opened nor created.
  MutexHandle handle = nullptr;
  // True when the name already existed: some live handle, in this process or
  // another, had it open.
  bool alreadyExisted = false;
  // Where the platform lets callers lock and release this handle's mutex
  // inline (platform/DirectMutex.h); null where it does not. Valid as long
  // as the handle is open.
  DirectMutex* direct = nullptr;
  // Empty on success. Otherwise one line (without its line end) for a person
  // to mend it: the object and the step that failed, and the system's reason.
  std::string failure;
};

// Opens the mutex called `name`, creating it if the name does not exist. Any
// byte may occur in the name (on Windows, no backslash and no NUL); names
// longer than kMaxMutexNameBytes fail.
// Fails (handle nullptr, `failure` set) where the platform's backing objects
// are not private objects of this user or cannot be made. Thread-safe.
OpenedMutex openOrCreateMutex(std::string_view name);

inline constexpr size_t kMaxMutexNameBytes = 80;

// Waits for ownership for at most `milliseconds` (0 only tries, INFINITE waits
// without limit). kSignalled and kAbandoned mean the calling thread now owns
// the mutex once more; kTimedOut and kFailed mean nothing changed.
WaitResult waitForMutex(MutexHandle handle, uint32_t milliseconds);

// Gives up one level of the calling thread's ownership. Returns false, and
// changes nothing, when the calling thread does not own the mutex.
bool releaseMutex(MutexHandle handle);

// Gives up the handle. When it was the last handle anywhere, the name is gone.
// Where the name's backing object was removed from outside while the handle
// was open, so that later openers got another mutex, the platform says so in
// one line on standard error (here, or when the name is opened again).
// Returns false for a null handle. If a thread of this process still owns the
// mutex, its memory stays mapped so that the owner can end safely.
bool closeMutex(MutexHandle handle);

}  // namespace platform
