#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include <pthread.h>

#include "platform/Thread.h"

namespace platform {

// Shared by the handle and the running thread; whichever lets go last frees it.
// The end of the thread is published through `finished` under `mutex`, which
// lets any number of callers wait with a timeout on the monotonic clock.
struct ThreadObject {
  ThreadProc proc = nullptr;
  void* argument = nullptr;
  pthread_t thread{};
  std::mutex mutex;
  std::condition_variable ended;
  bool finished = false;  // guarded by mutex
  uint32_t exitCode = 0;  // guarded by mutex
  std::atomic<int> references{2};
};

namespace {

std::atomic<uint32_t> lastThreadId{0};

void dropReference(ThreadObject* object) {
  if (object->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete object;  // NOLINT(cppcoreguidelines-owning-memory): shared C-style handle
  }
}

void* trampoline(void* raw) {
  auto* object = static_cast<ThreadObject*>(raw);
  const uint32_t code = object->proc(object->argument);
  {
    const std::lock_guard<std::mutex> guard(object->mutex);
    object->finished = true;
    object->exitCode = code;
  }
  object->ended.notify_all();
  dropReference(object);
  return nullptr;
}

}  // namespace

ThreadHandle startThread(ThreadProc proc, void* argument, size_t stackBytes, uint32_t* threadId,
                         std::string* failure) {
  const auto fail = [failure](const char* step, int error) -> ThreadHandle {
    if (failure != nullptr) {
      *failure = std::string(step) + ": " + std::strerror(error);
    }
    return nullptr;
  };
  pthread_attr_t attributes;
  const int initialised = pthread_attr_init(&attributes);
  if (initialised != 0) {
    return fail("pthread_attr_init", initialised);
  }
  size_t defaultStack = 0;
  pthread_attr_getstacksize(&attributes, &defaultStack);
  const size_t wanted = std::max(stackBytes, static_cast<size_t>(PTHREAD_STACK_MIN));
  if (wanted > defaultStack) {
    pthread_attr_setstacksize(&attributes, wanted);
  }

  auto* object = new ThreadObject;  // NOLINT(cppcoreguidelines-owning-memory)
  object->proc = proc;
  object->argument = argument;
  const uint32_t id = lastThreadId.fetch_add(1, std::memory_order_relaxed) + 1;
  const int rc = pthread_create(&object->thread, &attributes, trampoline, object);
  pthread_attr_destroy(&attributes);
  if (rc != 0) {
    delete object;  // NOLINT(cppcoreguidelines-owning-memory)
    return fail("pthread_create", rc);
  }
  if (threadId != nullptr) {
    *threadId = id;
  }
  return object;
}

WaitResult waitForThread(ThreadHandle handle, uint32_t milliseconds) {
  if (handle == nullptr) {
    return WaitResult::kFailed;
  }
  std::unique_lock<std::mutex> lock(handle->mutex);
  const auto done = [handle] { return handle->finished; };
  if (milliseconds == INFINITE) {
    handle->ended.wait(lock, done);
    return WaitResult::kSignalled;
  }
  return handle->ended.wait_for(lock, std::chrono::milliseconds(milliseconds), done)
             ? WaitResult::kSignalled
             : WaitResult::kTimedOut;
}

bool threadExitCode(ThreadHandle handle, uint32_t* exitCode) {
  if (handle == nullptr) {
    return false;
  }
  const std::lock_guard<std::mutex> guard(handle->mutex);
  if (handle->finished && exitCode != nullptr) {
    *exitCode = handle->exitCode;
  }
  return handle->finished;
}

void closeThread(ThreadHandle handle) {
  if (handle == nullptr) {
    return;
  }
  // Nobody joins: a thread that has ended is reaped by the detach, one that
  // still runs goes on and is reaped when it ends.
  pthread_detach(handle->thread);
  dropReference(handle);
}

}  // namespace platform
