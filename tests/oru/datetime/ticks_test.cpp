#include "oru/datetime/ticks.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/clock.h"

namespace oru::datetime {
namespace {

struct ElapsedCase {
  uint64_t now;
  uint64_t start;
  uint64_t wrap_span;
  int64_t elapsed;
};

constexpr ElapsedCase kElapsed[] = {
    {10, kTickCountWrapSpan - 5, kTickCountWrapSpan, 15},  // the 32-bit counter wrapped
    {10, 10, kTickCountWrapSpan, 0},
    {12'340'000, 10'000, kTickCountWrapSpan, 12'330'000},
    {kTickCountWrapSpan, 0, kTickCountWrapSpan, static_cast<int64_t>(kTickCountWrapSpan)},
    {1, 2, kTickCount64WrapSpan, static_cast<int64_t>(kTickCount64WrapSpan) - 1},
};

TEST(ElapsedTicks, WithAGivenWrapSpan) {
  for (const ElapsedCase& c : kElapsed) {
    EXPECT_EQ(ElapsedTicks(c.now, c.start, c.wrap_span), c.elapsed) << c.now << " " << c.start;
  }
}

TEST(ElapsedTicks, ThisProcessHasTheSixtyFourBitCounter) {
  ASSERT_NE(ResolveGetTickCount64(), nullptr);
  EXPECT_EQ(ElapsedTicks(1, 2), static_cast<int64_t>(kTickCount64WrapSpan) - 1);
  EXPECT_EQ(ElapsedTicks(30'000, 10'000), 20'000);
}

TEST(TickStamp, CountsHundredsOfNanosecondsForward) {
  const uint64_t first = GetTickStamp();
  const uint64_t second = GetTickStamp();
  EXPECT_EQ(first % kTicksPerMillisecond, 0u);
  EXPECT_GE(ElapsedTicks(second, first), 0);
}

// The lookup is made once per process, so the missing counter is simulated in a fresh one.
TEST(TickSourceDeathTest, WithoutTheSixtyFourBitCounterStampsWrapAtThirtyTwoBits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        platform::SimulateMissingTickCount64(true);
        bool ok = ResolveGetTickCount64() == nullptr;
        ok = ok && ElapsedTicks(10, kTickCountWrapSpan - 5) == 15;
        ok = ok && ElapsedTicks(10, 10) == 0;
        ok = ok && GetTickStamp() <= kTickCountWrapSpan;
        // Decided once: the counter coming back later changes nothing.
        platform::SimulateMissingTickCount64(false);
        ok = ok && ResolveGetTickCount64() == nullptr && ElapsedTicks(10, 15) < 0x271000000000;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace oru::datetime
