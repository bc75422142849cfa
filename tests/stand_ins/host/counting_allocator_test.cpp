#include "stand_ins/host/counting_allocator.h"

#include <gtest/gtest.h>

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
  allocator.FailAllocation(1, /*sticky=*/true);
  EXPECT_EQ(allocator.Alloc(1), nullptr);
  EXPECT_EQ(allocator.Alloc(1), nullptr);
  allocator.StopFailing();
  void* fourth = allocator.Alloc(1);
  EXPECT_NE(fourth, nullptr);
  for (void* p : {first, third, fourth}) allocator.Free(p);
  EXPECT_EQ(allocator.LiveBlocks(), 0u);
}

}  // namespace
}  // namespace stand_in::host
