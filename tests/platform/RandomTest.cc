/*
 * Checks the platform's random generator by seeding it and drawing: known values per seed, the
 * range of results, and a separate state for each thread.
 */
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Random.h"

namespace {

// Advances the calling thread's sequence by count, which must not be negative: cast to size_t it
// would make reserve throw.
std::vector<int32_t> draw(int count) {
  std::vector<int32_t> values;
  values.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    values.push_back(platform::nextRandom());
  }
  return values;
}

TEST(RandomTest, ReproducesTheClassicSequence) {
  // Published first draws of the classic generator after srand(1) and srand(0).
  platform::seedRandom(1);
  EXPECT_EQ(draw(5), (std::vector<int32_t>{41, 18467, 6334, 26500, 19169}));
  platform::seedRandom(0);
  EXPECT_EQ(draw(3), (std::vector<int32_t>{38, 7719, 21238}));
}

TEST(RandomTest, StaysInRange) {
  platform::seedRandom(0xDEADBEEFU);
  for (const int32_t value : draw(100000)) {
    ASSERT_GE(value, 0);
    ASSERT_LE(value, platform::kRandomMax);
  }
}

TEST(RandomTest, EachThreadHasItsOwnSequence) {
  platform::seedRandom(1);
  std::vector<int32_t> unseeded;
  std::vector<int32_t> seeded;
  // A state shared between threads would also give 41, 18467 here; the later draw(5) starting
  // again at 41 rules that out.
  std::thread([&] { unseeded = draw(2); }).join();
  std::thread([&] {
    platform::seedRandom(7);
    seeded = draw(2);
  }).join();
  EXPECT_EQ(unseeded, (std::vector<int32_t>{41, 18467})) << "a new thread starts from seed 1";
  EXPECT_EQ(draw(5), (std::vector<int32_t>{41, 18467, 6334, 26500, 19169}))
      << "other threads' draws did not move this thread's sequence";
  // Seeding again restarts the sequence, whatever was drawn before.
  platform::seedRandom(7);
  EXPECT_EQ(draw(2), seeded);
}

}  // namespace
