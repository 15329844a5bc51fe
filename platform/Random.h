// A pseudo-random generator whose state belongs to the calling thread.
//
// The sequence is a classic linear congruential one: state = state * 214013 +
// 2531011 (mod 2^32), and each draw yields bits 16 to 30 of the new state, 0 to
// 32767, so a given seed always yields the same pauses as the program always
// had. Seeding one thread never moves another thread's sequence; a thread
// that never seeds starts from seed 1.
//
// Inherited, and fixed: the sequence itself, so that a seed gives the pauses
// it always gave. Where the state lives is ours.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr int32_t kRandomMax = 32767;

// Sets the calling thread's generator state to `seed`.
void seedRandom(uint32_t seed);

// Advances the calling thread's generator and returns a value in 0..kRandomMax.
int32_t nextRandom();

}  // namespace platform
