#include "oru/allocator.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstring>
#include <new>

#include "platform/heap.h"
#include "stand_ins/host/counting_allocator.h"

namespace oru {
namespace {

using stand_in::host::CountingAllocator;

TEST(Allocator, CopiesTakeAReferenceAndCompareByInterface) {
  CountingAllocator host;
  {
    Allocator<char> a(&host);
    EXPECT_EQ(host.RefCount(), 2u);
    Allocator<char16_t> b(a);
    EXPECT_EQ(host.RefCount(), 3u);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == Allocator<char>());
    EXPECT_TRUE(Allocator<int>() == Allocator<char>());
    Allocator<char> none;
    none.swap(a);
    EXPECT_EQ(none.get(), &host);
    EXPECT_EQ(a.get(), nullptr);
  }
  EXPECT_EQ(host.RefCount(), 1u);
}

TEST(Allocator, BoundAllocatorCountsTheBytesOfTheObjects) {
  CountingAllocator host;
  Allocator<uint32_t> a(&host);
  uint32_t* block = a.allocate(5);
  EXPECT_TRUE(host.Owns(block));
  EXPECT_EQ(host.LiveBytes(), 20u);
  a.deallocate(block);
  EXPECT_EQ(host.LiveBlocks(), 0u);
}

// Blocks of an unbound allocator and of the process heap are one kind: each side frees the
// other's, and a block holds the bytes of all its objects.
TEST(Allocator, WithoutInterfaceUsesTheProcessHeap) {
  Allocator<uint32_t> heap;
  uint32_t* block = heap.allocate(100);
  ASSERT_GE(malloc_usable_size(block), 400u);
  std::memset(block, 'x', 400);
  platform::HeapFree(block);

  void* from_heap = platform::HeapAlloc(64);
  ASSERT_NE(from_heap, nullptr);
  heap.deallocate(static_cast<uint32_t*>(from_heap));
  heap.deallocate(nullptr);
}

TEST(Allocator, NullAnswerThrowsBadAllocation) {
  CountingAllocator host;
  Allocator<char> a(&host);
  host.FailAllocation(1);
  try {
    (void)a.allocate(1);
    FAIL() << "no exception";
  } catch (const std::bad_alloc& e) {
    EXPECT_STREQ(e.what(), "bad allocation");
  }
}

// The interface takes a 32-bit byte count: a larger request must not reach it wrapped.
TEST(Allocator, RefusesByteCountsAbove32BitsBeforeCallingTheInterface) {
  CountingAllocator host;
  Allocator<uint32_t> a(&host);
  EXPECT_THROW((void)a.allocate(0x40000000), std::bad_alloc);
  EXPECT_THROW((void)a.allocate(0x100000001ull), std::bad_alloc);
  EXPECT_EQ(host.TotalAllocations(), 0u);
}

}  // namespace
}  // namespace oru
