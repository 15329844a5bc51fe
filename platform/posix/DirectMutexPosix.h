// For platform/DirectMutex.h and the POSIX named mutex alone: the robust,
// process-shared, recursive pthread mutex in a name's mapped file, which
// callers lock and release inline.
#pragma once

#include <cerrno>

#include <pthread.h>

#include "platform/Types.h"

namespace platform {

// The mutex as it lies in the mapped file.
struct DirectMutex {
  pthread_mutex_t mutex;
};

// What a wait gives when the pthread call did not simply succeed: out of
// line, so that the inline path stays the call and one test.
[[gnu::noinline, gnu::cold]] inline WaitResult afterUnusualWait(DirectMutex& direct, int rc) {
  if (rc == EOWNERDEAD) {
    // The owner died holding it. We own it now; mark it usable again before
    // anything else touches it (an unlock first would make it unrecoverable).
    if (pthread_mutex_consistent(&direct.mutex) != 0) {
      return WaitResult::kFailed;
    }
    return WaitResult::kAbandoned;
  }
  if (rc == ETIMEDOUT || rc == EBUSY) {
    return WaitResult::kTimedOut;
  }
  return WaitResult::kFailed;
}

// A wait without limit.
inline WaitResult directWait(DirectMutex& direct) {
  const int rc = pthread_mutex_lock(&direct.mutex);
  if (rc == 0) [[likely]] {
    return WaitResult::kSignalled;
  }
  return afterUnusualWait(direct, rc);
}

// pthread refuses (EPERM) a release by a thread that does not own it.
inline bool directRelease(DirectMutex& direct) { return pthread_mutex_unlock(&direct.mutex) == 0; }

}  // namespace platform
