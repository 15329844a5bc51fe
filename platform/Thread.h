// Threads with a numeric exit code that can be waited for with a timeout.
//
// A handle is owned by whoever called startThread() until closeThread(); the
// thread itself keeps what it needs, so closing the handle of a thread that is
// still running detaches it and the thread runs on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Types.h"

namespace platform {

struct ThreadObject;
using ThreadHandle = ThreadObject*;

// The routine a new thread runs; its result becomes the thread's exit code.
using ThreadProc = uint32_t (*)(void* argument);

// Starts a thread that runs `proc(argument)` at once.
//
// `stackBytes` is the least stack the thread needs. Linux commits stack pages
// only when they are touched, so any request up to the default stack size is
// met by the default stack; a larger request gets a stack of that size. On
// Windows it is the stack's initial commitment; the reservation, and so the
// most the stack grows to, stays the executable's default.
// On success writes the thread's id (unique in this process, never 0) to
// `*threadId` when it is not null, and returns the handle; on failure returns
// nullptr, leaves `*threadId` alone and, when `failure` is not null, writes
// to it the step that failed and the system's reason, one line without its
// line end ("pthread_create: Resource temporarily unavailable").
ThreadHandle startThread(ThreadProc proc, void* argument, size_t stackBytes, uint32_t* threadId,
                         std::string* failure = nullptr);

// Waits until the thread has ended (kSignalled) or `milliseconds` have passed
// (kTimedOut). 0 only looks; INFINITE waits without limit. Returns kFailed for
// a null handle. Any thread other than the one waited for may call it, and more
// than one may wait at once.
WaitResult waitForThread(ThreadHandle handle, uint32_t milliseconds);

// Writes the thread's exit code to `*exitCode` and returns true once the thread
// has ended; returns false while it still runs.
bool threadExitCode(ThreadHandle handle, uint32_t* exitCode);

// Gives up the handle. A thread that is still running is detached and goes on
// running. The handle must not be used afterwards. A null handle is ignored.
void closeThread(ThreadHandle handle);

}  // namespace platform
