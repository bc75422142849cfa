#include "stand_ins/host/manual_timer.h"

#include <gtest/gtest.h>

#include <vector>

#include "oru/result.h"
#include "tests/stand_ins/host/function_runnable.h"

namespace stand_in::host {
namespace {

using oru_test::FunctionRunnable;

TEST(ManualTimer, OneShotRunsOnceWhenItsDelayHasPassedAndIsThenReleased) {
  auto timer = ManualTimer::Create();
  auto runnable = FunctionRunnable::Create();
  ASSERT_EQ(timer->Set(runnable.get(), 100), 0);
  EXPECT_EQ(runnable->Refs(), 2u);  // the timer keeps its own reference
  EXPECT_EQ(timer->Advance(99), 0u);
  EXPECT_EQ(runnable->Runs(), 0);
  EXPECT_EQ(timer->Advance(1), 1u);
  EXPECT_EQ(timer->Advance(1000), 0u);
  EXPECT_EQ(runnable->Runs(), 1);
  EXPECT_EQ(runnable->Refs(), 1u);
  EXPECT_EQ(timer->CancelAndWait(runnable.get()), oru::kResultNotFound);
}

TEST(ManualTimer, PeriodicRepeatsEveryPeriodUntilCancelled) {
  auto timer = ManualTimer::Create();
  std::vector<uint64_t> at;
  auto runnable = FunctionRunnable::Create([&] {
    at.push_back(timer->Now());
    return oru::ResultCode{0};
  });
  ASSERT_EQ(timer->SetPeriodic(runnable.get(), 10), 0);
  EXPECT_EQ(timer->Advance(35), 3u);
  EXPECT_EQ(at, (std::vector<uint64_t>{10, 20, 30}));
  EXPECT_EQ(timer->PendingCount(), 1u);
  EXPECT_EQ(timer->CancelAndWait(runnable.get()), 0);
  EXPECT_EQ(timer->Advance(100), 0u);
  EXPECT_EQ(runnable->Refs(), 1u);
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
  EXPECT_EQ(timer->Advance(20), 3u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(ManualTimer, CancelAndWaitFromInsideTheRunReturnsAndStopsThePeriod) {
  auto timer = ManualTimer::Create();
  oru::ResultCode inner = -1;
  oru::IRunnable* self = nullptr;
  auto runnable = FunctionRunnable::Create([&] {
    inner = timer->CancelAndWait(self);
    return oru::ResultCode{0};
  });
  self = runnable.get();
  ASSERT_EQ(timer->SetPeriodic(runnable.get(), 10), 0);
  EXPECT_EQ(timer->Advance(50), 1u);
  EXPECT_EQ(inner, 0);
  EXPECT_EQ(runnable->Runs(), 1);
  EXPECT_EQ(timer->PendingCount(), 0u);
  EXPECT_EQ(runnable->Refs(), 1u);
}

TEST(ManualTimer, CancelEndsEveryRegistrationOfTheRunnableOnly) {
  auto timer = ManualTimer::Create();
  auto a = FunctionRunnable::Create();
  auto b = FunctionRunnable::Create();
  ASSERT_EQ(timer->Set(a.get(), 5), 0);
  ASSERT_EQ(timer->Set(a.get(), 7), 0);
  ASSERT_EQ(timer->Set(b.get(), 6), 0);
  EXPECT_EQ(timer->CancelAndWait(a.get()), 0);
  EXPECT_EQ(timer->Advance(10), 1u);
  EXPECT_EQ(a->Runs(), 0);
  EXPECT_EQ(b->Runs(), 1);
}

TEST(ManualTimer, RefusesBadArgumentsAndAnswersTheUnusedSlots) {
  auto timer = ManualTimer::Create();
  auto runnable = FunctionRunnable::Create();
  EXPECT_EQ(timer->Set(nullptr, 1), oru::kResultInvalidArgument);
  EXPECT_EQ(timer->SetPeriodic(nullptr, 1), oru::kResultInvalidArgument);
  EXPECT_EQ(timer->SetPeriodic(runnable.get(), 0), oru::kResultInvalidArgument);
  EXPECT_EQ(timer->CancelAndWait(nullptr), oru::kResultInvalidArgument);
  EXPECT_EQ(timer->UnusedSlot4(), oru::kResultNotImplemented);
  EXPECT_EQ(timer->UnusedSlot6(), oru::kResultNotImplemented);
  EXPECT_EQ(timer->PendingCount(), 0u);
}

TEST(ManualTimer, ReleasingTheTimerDropsPendingRunsWithoutRunningThem) {
  auto runnable = FunctionRunnable::Create();
  {
    auto timer = ManualTimer::Create();
    ASSERT_EQ(timer->SetPeriodic(runnable.get(), 10), 0);
    ASSERT_EQ(timer->Set(runnable.get(), 10), 0);
    EXPECT_EQ(runnable->Refs(), 3u);
  }
  EXPECT_EQ(runnable->Runs(), 0);
  EXPECT_EQ(runnable->Refs(), 1u);
}

TEST(ManualTimer, AnswersItsInterfaces) {
  auto timer = ManualTimer::Create();
  oru::objptr_t<oru::ITimer> as_timer;
  EXPECT_EQ(timer->QueryInterface(oru::ITimer::kIid, as_timer.put_void()), 0);
  EXPECT_EQ(as_timer.get(), static_cast<oru::ITimer*>(timer.get()));
  void* other = &as_timer;
  EXPECT_EQ(timer->QueryInterface(oru::IRunnable::kIid, &other), oru::kResultInterfaceNotSupported);
  EXPECT_EQ(other, nullptr);
}

}  // namespace
}  // namespace stand_in::host
