#include <process.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "platform/Thread.h"
#include "platform/win32/WinApi.h"

namespace platform {

// The handle is the kernel's thread handle: waits, exit codes and detaching
// by closing it are what the kernel does already.
struct ThreadObject {
  HANDLE thread = nullptr;
};

namespace {

std::atomic<uint32_t> lastThreadId{0};

// What the new thread needs to start; it owns and frees it. The platform's
// routine has the C calling convention and the runtime's has __stdcall, which
// differ on 32-bit Windows, hence the step between them.
struct StartBlock {
  ThreadProc proc;
  void* argument;
};

unsigned __stdcall trampoline(void* raw) {
  const StartBlock start = *static_cast<StartBlock*>(raw);
  delete static_cast<StartBlock*>(raw);  // NOLINT(cppcoreguidelines-owning-memory)
  return start.proc(start.argument);
}

}  // namespace

ThreadHandle startThread(ThreadProc proc, void* argument, size_t stackBytes, uint32_t* threadId,
                         std::string* failure) {
  auto* object = new (std::nothrow) ThreadObject;  // NOLINT(cppcoreguidelines-owning-memory)
  auto* start = new (std::nothrow) StartBlock{proc, argument};  // NOLINT
  if (object == nullptr || start == nullptr) {
    delete object;  // NOLINT(cppcoreguidelines-owning-memory)
    delete start;   // NOLINT(cppcoreguidelines-owning-memory)
    if (failure != nullptr) {
      *failure = "new: out of memory";
    }
    return nullptr;
  }
  // Without STACK_SIZE_PARAM_IS_A_RESERVATION the size is what the new stack
  // commits at once; the reservation, and with it the most the thread may
  // grow to, stays the executable's default.
  const uintptr_t raw =
      _beginthreadex(nullptr, static_cast<unsigned>(stackBytes), trampoline, start, 0, nullptr);
  if (raw == 0) {
    // The C runtime sets errno (EAGAIN, EINVAL, EACCES) from the system's
    // error.
    const int error = errno;
    delete start;   // NOLINT(cppcoreguidelines-owning-memory)
    delete object;  // NOLINT(cppcoreguidelines-owning-memory)
    if (failure != nullptr) {
      *failure = std::string("_beginthreadex: ") + std::strerror(error);
    }
    return nullptr;
  }
  object->thread = reinterpret_cast<HANDLE>(raw);  // NOLINT(performance-no-int-to-ptr)
  // The kernel's thread ids come back once a thread has ended; the platform
  // promises ids that are never reused in the process, as on every platform.
  if (threadId != nullptr) {
    *threadId = lastThreadId.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  return object;
}

WaitResult waitForThread(ThreadHandle handle, uint32_t milliseconds) {
  if (handle == nullptr) {
    return WaitResult::kFailed;
  }
  switch (WaitForSingleObject(handle->thread, milliseconds)) {
    case WAIT_OBJECT_0:
      return WaitResult::kSignalled;
    case WAIT_TIMEOUT:
      return WaitResult::kTimedOut;
    default:
      return WaitResult::kFailed;
  }
}

bool threadExitCode(ThreadHandle handle, uint32_t* exitCode) {
  // GetExitCodeThread alone cannot tell a running thread from one that
  // returned STILL_ACTIVE (259); the handle's signalled state can.
  if (handle == nullptr || WaitForSingleObject(handle->thread, 0) != WAIT_OBJECT_0) {
    return false;
  }
  DWORD code = 0;
  if (GetExitCodeThread(handle->thread, &code) == 0) {
    return false;
  }
  if (exitCode != nullptr) {
    *exitCode = static_cast<uint32_t>(code);
  }
  return true;
}

void closeThread(ThreadHandle handle) {
  if (handle == nullptr) {
    return;
  }
  CloseHandle(handle->thread);
  delete handle;  // NOLINT(cppcoreguidelines-owning-memory)
}

}  // namespace platform
