/*
 * Checks an allocator that counts its live blocks and bytes, can be told to fail chosen
 * allocations, and shows its own blocks to a hook as they are freed. Each test builds its own
 * allocator, so counts and planned failures do not carry over to the next.
 */
#include "stand_ins/host/counting_allocator.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace stand_in::host {
namespace {

TEST(CountingAllocator, CountsBlocksAndBytesAndKnowsItsBlocks) {
  CountingAllocator allocator;
  void* a = allocator.Alloc(10);
  void* b = allocator.Alloc(20);
  EXPECT_EQ(allocator.LiveBlocks(), 2u);
  EXPECT_EQ(allocator.LiveBytes(), 30u);
  EXPECT_TRUE(allocator.Owns(a));
  int local = 0;
  allocator.Free(&local);
  EXPECT_EQ(allocator.ForeignFrees(), 1u);
  b = allocator.Realloc(b, 5);
  // 10 bytes for a plus the 5 that b was cut to; the old 20 must be gone from the sum.
  EXPECT_EQ(allocator.LiveBytes(), 15u);
  allocator.Free(a);
  allocator.Free(b);
  EXPECT_EQ(allocator.LiveBlocks(), 0u);
  EXPECT_EQ(allocator.LiveBytes(), 0u);
}

TEST(CountingAllocator, FailsTheNthAllocationOnceOrFromThenOn) {
  CountingAllocator allocator;
  allocator.FailAllocation(2);
  void* first = allocator.Alloc(1);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(allocator.Alloc(1), nullptr);
  void* third = allocator.Alloc(1);
  EXPECT_NE(third, nullptr);
  // The count starts anew here: three allocations have been made, yet 1 means the next one.
  allocator.FailAllocation(1, /*sticky=*/true);
  EXPECT_EQ(allocator.Alloc(1), nullptr);
  EXPECT_EQ(allocator.Alloc(1), nullptr);
  allocator.StopFailing();
  void* fourth = allocator.Alloc(1);
  EXPECT_NE(fourth, nullptr);
  for (void* p : {first, third, fourth}) allocator.Free(p);
  EXPECT_EQ(allocator.LiveBlocks(), 0u);
}

TEST(CountingAllocator, TheFreeHookSeesItsOwnBlocksBeforeTheyGo) {
  CountingAllocator allocator;
  std::vector<std::pair<uint32_t, uint32_t>> seen;  // size, first byte
  allocator.SetFreeHook([&](const void* block, uint32_t size) {
    // Reading the byte needs the block still intact, so the hook has to run before the memory is
    // released.
    seen.emplace_back(size, *static_cast<const unsigned char*>(block));
  });
  auto* block = static_cast<unsigned char*>(allocator.Alloc(3));
  block[0] = 0x5a;
  allocator.Free(block);
  int local = 0;
  allocator.Free(&local);  // a foreign block is not shown
  allocator.SetFreeHook({});
  allocator.Free(allocator.Alloc(1));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], std::make_pair(3u, 0x5au));
}

}  // namespace
}  // namespace stand_in::host
