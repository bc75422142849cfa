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

constexpr uint64_t kHigh = uint64_t{1} << 63;

constexpr ElapsedCase kElapsed[] = {
    {10, kTickCountWrapSpan - 5, kTickCountWrapSpan, 15},  // the 32-bit counter wrapped
    {10, 10, kTickCountWrapSpan, 0},
    {12'340'000, 10'000, kTickCountWrapSpan, 12'330'000},
    {kTickCountWrapSpan, 0, kTickCountWrapSpan, static_cast<int64_t>(kTickCountWrapSpan)},
    {1, 2, kTickCount64WrapSpan, static_cast<int64_t>(kTickCount64WrapSpan) - 1},
    // Stamps at or above 2^63 compare as signed values: such a `now` is below any small start.
    {kHigh + 10, 5, kTickCount64WrapSpan, 4},
    {5, kHigh + 10, kTickCount64WrapSpan, 0x7FFFFFFFFFFFFFFB},
    {kHigh, kHigh, kTickCount64WrapSpan, 0},
    {kHigh + 7, kHigh + 2, kTickCount64WrapSpan, 5},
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
  EXPECT_EQ(ElapsedTicks(kHigh + 10, 5), 4);
}

// A stamp is the millisecond count read at the same moment, times 10,000: a multiple of 10,000
// within the counts read just before and just after.
template <class Count>
bool StampIsTheTickCountInHundredsOfNanoseconds(Count read_count) {
  const uint64_t before = read_count();
  const uint64_t stamp = GetTickStamp();
  const uint64_t after = read_count();
  return stamp % kTicksPerMillisecond == 0 && stamp / kTicksPerMillisecond >= before &&
         stamp / kTicksPerMillisecond <= after;
}

TEST(TickStamp, IsTheSixtyFourBitCountInHundredsOfNanoseconds) {
  EXPECT_TRUE(StampIsTheTickCountInHundredsOfNanoseconds(&platform::GetTickCount64));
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
        ok = ok && StampIsTheTickCountInHundredsOfNanoseconds(&platform::GetTickCount);
        // Decided once: the counter coming back later changes nothing.
        platform::SimulateMissingTickCount64(false);
        ok = ok && ResolveGetTickCount64() == nullptr && ElapsedTicks(10, 15) < 0x271000000000;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace oru::datetime
