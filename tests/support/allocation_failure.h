// allocation_failure.h - runs an operation once for every allocation it makes, with that
// allocation failing, and checks that nothing leaks.
//
// attempt(arm) builds its state, calls arm() (from then on the n-th allocation of the counting
// allocator fails), runs the operation, checks the state when it threw std::bad_alloc and
// returns whether it threw. The loop ends at the first attempt that did not fail and returns
// how many attempts failed, so a test can also check that the operation allocates at all.

#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "stand_ins/host/counting_allocator.h"

namespace oru_test {

template <class Attempt>
int ForEachAllocationFailure(stand_in::host::CountingAllocator& allocator, Attempt attempt) {
  constexpr int kGiveUp = 10000;
  for (int n = 1; n < kGiveUp; ++n) {
    const uint64_t live = allocator.LiveBlocks();
    const bool failed = attempt([&] { allocator.FailAllocation(static_cast<uint64_t>(n)); });
    allocator.StopFailing();
    EXPECT_EQ(allocator.LiveBlocks(), live) << "leak when allocation " << n << " failed";
    if (!failed) return n - 1;
  }
  ADD_FAILURE() << "the operation never stopped failing";
  return -1;
}

}  // namespace oru_test
