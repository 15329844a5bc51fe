// Named mutexes on the Windows kernel's own mutex objects.
//
// Everything the platform promises is what a kernel mutex does: the object
// manager finds it by name within the session, it lives while any handle to
// it is open, it is owned recursively by a thread, ReleaseMutex refuses a
// thread that does not own it, and when the owning thread or its process ends
// the kernel abandons it, so the next wait returns WAIT_ABANDONED with
// ownership. The name is used as it is: no "Global\" or "Local\" prefix, so
// it lives in the session's own namespace, where programs of one user meet.
//
// Each open is a handle of its own, as the kernel gives it; a second open in
// the same process reports that the name existed, because this process's
// first handle has it open.
#include <string>

#include "platform/NamedMutex.h"
#include "platform/win32/WinApi.h"

namespace platform {

struct NamedMutexEntry {
  HANDLE mutex = nullptr;
};

OpenedMutex openOrCreateMutex(std::string_view name) {
  OpenedMutex opened;
  if (name.size() > kMaxMutexNameBytes) {
    opened.failure =
        "open mutex: the name is longer than " + std::to_string(kMaxMutexNameBytes) + " bytes";
    return opened;
  }
  // The kernel takes a C string; a name with a NUL byte in it would silently
  // become the shorter name before it.
  if (name.find('\0') != std::string_view::npos) {
    opened.failure = "open mutex: the name contains a NUL byte";
    return opened;
  }
  const std::string terminated(name);
  const HANDLE mutex = CreateMutexA(nullptr, FALSE, terminated.c_str());
  if (mutex == nullptr) {
    // The kernel keeps events, semaphores, timers and mutexes in one
    // namespace, and answers a name held by another kind with a bare
    // "invalid handle", which would send the reader looking in the wrong
    // place.
    const bool otherKind = GetLastError() == ERROR_INVALID_HANDLE;
    opened.failure = win32::lastErrorText("CreateMutexA");
    if (otherKind) {
      opened.failure +=
          " (another kind of object, not a mutex, holds the name '" + terminated + "')";
    }
    return opened;
  }
  opened.alreadyExisted = GetLastError() == ERROR_ALREADY_EXISTS;
  auto* entry = new (std::nothrow) NamedMutexEntry;  // NOLINT(cppcoreguidelines-owning-memory)
  if (entry == nullptr) {
    CloseHandle(mutex);
    opened.failure = "open mutex: out of memory";
    return opened;
  }
  entry->mutex = mutex;
  opened.handle = entry;
  return opened;
}

WaitResult waitForMutex(MutexHandle handle, uint32_t milliseconds) {
  if (handle == nullptr) {
    return WaitResult::kFailed;
  }
  switch (WaitForSingleObject(handle->mutex, milliseconds)) {
    case WAIT_OBJECT_0:
      return WaitResult::kSignalled;
    case WAIT_ABANDONED:
      return WaitResult::kAbandoned;
    case WAIT_TIMEOUT:
      return WaitResult::kTimedOut;
    default:
      return WaitResult::kFailed;
  }
}

bool releaseMutex(MutexHandle handle) {
  return handle != nullptr && ReleaseMutex(handle->mutex) != 0;
}

bool closeMutex(MutexHandle handle) {
  if (handle == nullptr) {
    return false;
  }
  // Safe even while a thread of ours owns it: the memory is the kernel's,
  // which takes the object off its owner when it destroys it.
  const bool closed = CloseHandle(handle->mutex) != 0;
  delete handle;  // NOLINT(cppcoreguidelines-owning-memory)
  return closed;
}

}  // namespace platform
