/*
 * Pins down the exact virtual millisecond at which ManualTimer runs what was set on it. Time moves
 * only through Advance, which runs whatever falls due on the way and returns the number of runs,
 * so the tests need no waiting.
 */
#include "stand_ins/host/manual_timer.h"

#include <gtest/gtest.h>

#include <vector>

#include "oru/result.h"
#include "tests/stand_ins/host/function_runnable.h"

namespace stand_in::host {
namespace {

using oru_test::FunctionRunnable;

// What both timers do is in timer_conformance_concurrency_test.cpp; here what only virtual time
// shows: the exact moments of the runs.

TEST(ManualTimer, OneShotRunsExactlyWhenItsDelayHasPassed) {
  auto timer = ManualTimer::Create();
  auto runnable = FunctionRunnable::Create();
  ASSERT_EQ(timer->Set(runnable.get(), 100), 0);
  EXPECT_EQ(timer->Advance(99), 0u);
  EXPECT_EQ(runnable->Runs(), 0);
  EXPECT_EQ(timer->Advance(1), 1u);
  EXPECT_EQ(timer->Advance(1000), 0u);
  EXPECT_EQ(runnable->Runs(), 1);
}

TEST(ManualTimer, PeriodicRepeatsEveryPeriodUntilCancelled) {
  auto timer = ManualTimer::Create();
  std::vector<uint64_t> at;
  auto runnable = FunctionRunnable::Create([&] {
    at.push_back(timer->Now());
    return oru::ResultCode{0};
  });
  ASSERT_EQ(timer->SetPeriodic(runnable.get(), 10), 0);
  // From 0 to 35 a period of 10 falls due at 10, 20 and 30. The registration then stays pending
  // for 40, which is why PendingCount is 1.
  EXPECT_EQ(timer->Advance(35), 3u);
  EXPECT_EQ(at, (std::vector<uint64_t>{10, 20, 30}));
  EXPECT_EQ(timer->PendingCount(), 1u);
  EXPECT_EQ(timer->CancelAndWait(runnable.get()), 0);
  EXPECT_EQ(timer->Advance(100), 0u);
  EXPECT_EQ(runnable->Refs(), 1u);
  // The clock moves on even with nothing left to run: 35 + 100 = 135.
  EXPECT_EQ(timer->Now(), 135u);
}

TEST(ManualTimer, RunsInDueOrderAndSchedulesFromInsideARunAtItsDueTime) {
  auto timer = ManualTimer::Create();
  std::vector<int> order;
  auto late = FunctionRunnable::Create([&] {
    order.push_back(3);
    return oru::ResultCode{0};
  });
  auto chained = FunctionRunnable::Create([&] {
    order.push_back(2);
    return oru::ResultCode{0};
  });
  auto early = FunctionRunnable::Create([&] {
    order.push_back(1);
    EXPECT_EQ(timer->Set(chained.get(), 5), 0);  // due at 15, before `late`
    return oru::ResultCode{0};
  });
  ASSERT_EQ(timer->Set(late.get(), 20), 0);
  ASSERT_EQ(timer->Set(early.get(), 10), 0);
  // One Advance must also pick up what is set during it, and the clock must stand at 10 while
  // `early` runs. Had it jumped to 20 first, `chained` would be due at 25, giving two runs instead
  // of three.
  EXPECT_EQ(timer->Advance(20), 3u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace stand_in::host
