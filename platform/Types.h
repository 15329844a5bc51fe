// Shared vocabulary of the platform layer: timeouts and wait results.
#pragma once

#include <cstdint>

namespace platform {

// A timeout in milliseconds that never runs out. Every wait of the platform
// layer takes a uint32_t millisecond count; this value means "no limit".
inline constexpr uint32_t INFINITE = 0xFFFFFFFFU;

// What a wait on a thread or a mutex came to.
enum class WaitResult : uint32_t {
  // The object was signalled: the thread has ended, or the mutex is now owned.
  kSignalled = 0,
  // The mutex is now owned, but its previous owner ended (its thread or its
  // whole process) while it owned it. The protected state may be half-changed.
  kAbandoned = 1,
  // The timeout ran out first; nothing is owned.
  kTimedOut = 2,
  // The wait could not be performed (bad handle, unrecoverable mutex).
  kFailed = 3,
};

}  // namespace platform
