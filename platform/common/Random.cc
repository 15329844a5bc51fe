#include "platform/Random.h"

namespace platform {
namespace {

// Each OS thread draws from its own sequence, as the car threads expect.
thread_local uint32_t randomState = 1;

}  // namespace

void seedRandom(uint32_t seed) { randomState = seed; }

int32_t nextRandom() {
  randomState = randomState * 214013U + 2531011U;
  return static_cast<int32_t>((randomState >> 16U) & 0x7FFFU);
}

}  // namespace platform
