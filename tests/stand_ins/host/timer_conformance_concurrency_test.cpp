// timer_conformance_concurrency_test.cpp - what both host timers do, run over the threaded timer
// and the manual one alike.
//
// Time passes by the kind's own means: the manual timer is advanced, the threaded one waited
// for. That nothing more happens is read from the timer's own state (nothing pending, no
// reference to the runnable kept), and the manual timer is then advanced far beyond every
// delay; no check sleeps.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "oru/result.h"
#include "stand_ins/host/manual_timer.h"
#include "stand_ins/host/thread_timer.h"
#include "tests/stand_ins/host/function_runnable.h"
#include "tests/support/wait_until.h"

namespace stand_in::host {
namespace {

using oru_test::FunctionRunnable;

struct TimerKind {
  const char* name;
  oru::objptr_t<TimerBase> (*create)();
  // Lets time pass until `done` holds.
  void (*run_until)(TimerBase* timer, const std::function<bool()>& done);
  // Lets time pass far beyond every delay of these tests.
  void (*run_past_everything)(TimerBase* timer);
};

void PrintTo(const TimerKind& kind, std::ostream* out) {
  *out << kind.name;
}

// Runs past this many milliseconds of virtual time mean that what was awaited never comes.
constexpr uint64_t kManualLimit = 1'000'000;

const TimerKind kKinds[] = {
    {"manual", [] { return oru::objptr_t<TimerBase>(ManualTimer::Create().get()); },
     [](TimerBase* timer, const std::function<bool()>& done) {
       auto* manual = static_cast<ManualTimer*>(timer);
       while (!done() && manual->Now() < kManualLimit) (void)manual->Advance(1);
       EXPECT_TRUE(done()) << "not reached within " << kManualLimit << " ms";
     },
     [](TimerBase* timer) { (void)static_cast<ManualTimer*>(timer)->Advance(kManualLimit); }},
    {"threaded", [] { return oru::objptr_t<TimerBase>(ThreadTimer::Create().get()); },
     [](TimerBase*, const std::function<bool()>& done) { oru_test::WaitUntil(done); },
     // Nothing pending and nothing held is what the threaded timer can show.
     [](TimerBase*) {}},
};

class TimerConformance : public ::testing::TestWithParam<TimerKind> {
 protected:
  void RunUntil(const std::function<bool()>& done) { GetParam().run_until(timer_.get(), done); }
  void RunPastEverything() { GetParam().run_past_everything(timer_.get()); }

  oru::objptr_t<TimerBase> timer_ = GetParam().create();
};

TEST_P(TimerConformance, OneShotRunsOnceAndIsThenReleased) {
  auto runnable = FunctionRunnable::Create();
  ASSERT_EQ(timer_->Set(runnable.get(), 5), 0);
  EXPECT_EQ(runnable->Refs(), 2u) << "the timer keeps its own reference";
  RunUntil([&] { return runnable->Refs() == 1u; });
  EXPECT_EQ(timer_->PendingCount(), 0u);
  RunPastEverything();
  EXPECT_EQ(runnable->Runs(), 1);
  EXPECT_EQ(timer_->CancelAndWait(runnable.get()), oru::kResultNotFound);
}

TEST_P(TimerConformance, PeriodicRepeatsUntilCancelledAndNeverRunsAfterIt) {
  auto runnable = FunctionRunnable::Create();
  ASSERT_EQ(timer_->SetPeriodic(runnable.get(), 2), 0);
  RunUntil([&] { return runnable->Runs() >= 3; });
  EXPECT_EQ(timer_->CancelAndWait(runnable.get()), 0);
  const int runs = runnable->Runs();
  EXPECT_EQ(runnable->Refs(), 1u);
  EXPECT_EQ(timer_->PendingCount(), 0u);
  RunPastEverything();
  EXPECT_EQ(runnable->Runs(), runs);
}

TEST_P(TimerConformance, CancelEndsEveryRegistrationOfTheRunnableOnly) {
  auto cancelled = FunctionRunnable::Create();
  auto kept = FunctionRunnable::Create();
  // Far enough out that the threaded timer cannot reach them before the cancel.
  ASSERT_EQ(timer_->Set(cancelled.get(), 60'000), 0);
  ASSERT_EQ(timer_->SetPeriodic(cancelled.get(), 70'000), 0);
  ASSERT_EQ(timer_->Set(kept.get(), 10), 0);
  EXPECT_EQ(timer_->CancelAndWait(cancelled.get()), 0);
  EXPECT_EQ(cancelled->Refs(), 1u);
  EXPECT_EQ(timer_->PendingCount(), 1u);
  RunUntil([&] { return kept->Refs() == 1u; });
  EXPECT_EQ(kept->Runs(), 1);
  EXPECT_EQ(timer_->PendingCount(), 0u);
  RunPastEverything();
  EXPECT_EQ(cancelled->Runs(), 0);
}

TEST_P(TimerConformance, RunsInDueOrderWhateverTheOrderOfSetting) {
  std::vector<int> order;
  auto late = FunctionRunnable::Create([&] {
    order.push_back(2);
    return oru::ResultCode{0};
  });
  auto early = FunctionRunnable::Create([&] {
    order.push_back(1);
    return oru::ResultCode{0};
  });
  ASSERT_EQ(timer_->Set(late.get(), 40), 0);
  ASSERT_EQ(timer_->Set(early.get(), 10), 0);
  RunUntil([&] { return late->Refs() == 1u && early->Refs() == 1u; });
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_P(TimerConformance, CancelAndWaitFromInsideTheRunReturnsAndStopsThePeriod) {
  std::atomic<oru::ResultCode> inner{-1};
  oru::IRunnable* self = nullptr;
  auto runnable = FunctionRunnable::Create([&] {
    inner = timer_->CancelAndWait(self);
    return oru::ResultCode{0};
  });
  self = runnable.get();
  ASSERT_EQ(timer_->SetPeriodic(runnable.get(), 10), 0);
  RunUntil([&] { return runnable->Refs() == 1u; });
  EXPECT_EQ(inner.load(), 0);
  EXPECT_EQ(timer_->PendingCount(), 0u);
  RunPastEverything();
  EXPECT_EQ(runnable->Runs(), 1);
}

TEST_P(TimerConformance, ReleasingTheTimerDropsPendingRunsWithoutRunningThem) {
  auto runnable = FunctionRunnable::Create();
  ASSERT_EQ(timer_->SetPeriodic(runnable.get(), 60'000), 0);
  ASSERT_EQ(timer_->Set(runnable.get(), 60'000), 0);
  EXPECT_EQ(runnable->Refs(), 3u);
  timer_ = nullptr;
  EXPECT_EQ(runnable->Runs(), 0);
  EXPECT_EQ(runnable->Refs(), 1u);
}

TEST_P(TimerConformance, RefusesBadArgumentsAndAnswersTheUnusedSlots) {
  auto runnable = FunctionRunnable::Create();
  EXPECT_EQ(timer_->Set(nullptr, 1), oru::kResultInvalidArgument);
  EXPECT_EQ(timer_->SetPeriodic(nullptr, 1), oru::kResultInvalidArgument);
  EXPECT_EQ(timer_->SetPeriodic(runnable.get(), 0), oru::kResultInvalidArgument);
  EXPECT_EQ(timer_->CancelAndWait(nullptr), oru::kResultInvalidArgument);
  EXPECT_EQ(timer_->UnusedSlot4(), oru::kResultNotImplemented);
  EXPECT_EQ(timer_->UnusedSlot6(), oru::kResultNotImplemented);
  EXPECT_EQ(timer_->PendingCount(), 0u);
  EXPECT_EQ(runnable->Refs(), 1u);
}

TEST_P(TimerConformance, AnswersItsInterfaces) {
  oru::objptr_t<oru::ITimer> as_timer;
  EXPECT_EQ(timer_->QueryInterface(oru::ITimer::kIid, as_timer.put_void()), 0);
  EXPECT_EQ(as_timer.get(), static_cast<oru::ITimer*>(timer_.get()));
  void* other = &as_timer;
  EXPECT_EQ(timer_->QueryInterface(oru::IRunnable::kIid, &other),
            oru::kResultInterfaceNotSupported);
  EXPECT_EQ(other, nullptr);
}

INSTANTIATE_TEST_SUITE_P(HostTimers, TimerConformance, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stand_in::host
