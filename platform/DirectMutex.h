// The named mutex's wait and release with the common path compiled into the
// caller, where the platform allows it.
//
// The layers above are compiled once for every implementation of this folder
// (the real platform and the simulator), which the link picks, so a call of
// waitForMutex() stays a call unless the link itself optimises across it. The
// pair of functions here take, beside the handle, the DirectMutex* that the
// open returned (OpenedMutex::direct): where it is set, an INFINITE wait and a
// release are the platform's own lock call, made inline; where it is null (on
// the simulator, on Windows, in sanitizer builds), they are exactly
// waitForMutex() and releaseMutex() of the handle. The contracts are theirs.
// Only the POSIX platform sets it, and its type is defined by
// platform/posix/DirectMutexPosix.h alone, the one header of this folder that
// brings a system header to its callers.
#pragma once

#include <cstdint>

#include "platform/NamedMutex.h"
#include "platform/Types.h"

#if !defined(_WIN32)
#include "platform/posix/DirectMutexPosix.h"
#endif

namespace platform {

// As waitForMutex(handle, milliseconds). `direct` is the open's
// OpenedMutex::direct for this handle, or null.
inline WaitResult waitForMutex(MutexHandle handle, [[maybe_unused]] DirectMutex* direct,
                               uint32_t milliseconds) {
#if !defined(_WIN32)
  if (direct != nullptr && milliseconds == INFINITE) [[likely]] {
    return directWait(*direct);
  }
#endif
  return waitForMutex(handle, milliseconds);
}

// As releaseMutex(handle), with `direct` as above.
inline bool releaseMutex(MutexHandle handle, [[maybe_unused]] DirectMutex* direct) {
#if !defined(_WIN32)
  if (direct != nullptr) [[likely]] {
    return directRelease(*direct);
  }
#endif
  return releaseMutex(handle);
}

}  // namespace platform
