/*
 * Checks what ThreadTimer does because its runs happen on a thread of its own: where they run, how
 * a cancel meets a run in progress, sets from several threads, and the end of the timer from
 * within a run. The tests wait for a state instead of sleeping for a guessed time. Usually that is
 * the runnable's reference count falling back to 1, which means the timer has let go of it.
 */
#include "stand_ins/host/thread_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/thread.h"
#include "tests/stand_ins/host/function_runnable.h"
#include "tests/support/wait_until.h"

namespace stand_in::host {
namespace {

using namespace std::chrono_literals;
using oru_test::FunctionRunnable;
using oru_test::WaitUntil;

// What both timers do is in timer_conformance_concurrency_test.cpp; here what only a timer with
// a thread of its own shows.

TEST(ThreadTimer, RunsOnItsOwnThread) {
  auto timer = ThreadTimer::Create();
  std::atomic<uint32_t> ran_on{0};
  auto runnable = FunctionRunnable::Create([&] {
    ran_on = platform::GetCurrentThreadId();
    return oru::ResultCode{0};
  });
  ASSERT_EQ(timer->Set(runnable.get(), 5), 0);
  // Runs goes up before the body is called, so waiting for it could read `ran_on` too early; the
  // timer's reference goes only after the run.
  WaitUntil([&] { return runnable->Refs() == 1u; });
  EXPECT_NE(ran_on.load(), 0u);
  EXPECT_NE(ran_on.load(), platform::GetCurrentThreadId());
}

TEST(ThreadTimer, CancelAndWaitWaitsForTheRunInProgress) {
  auto timer = ThreadTimer::Create();
  std::promise<void> started;
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
  auto runnable = FunctionRunnable::Create([&] {
    started.set_value();
    while (!release) std::this_thread::sleep_for(1ms);
    finished = true;
    return oru::ResultCode{0};
  });
  ASSERT_EQ(timer->SetPeriodic(runnable.get(), 1), 0);
  // Makes sure the run is under way before the cancel starts; otherwise the cancel could remove
  // the registration with nothing to wait for.
  started.get_future().wait();
  std::atomic<bool> finished_when_cancelled{false};
  auto cancel = std::async(std::launch::async, [&] {
    const oru::ResultCode code = timer->CancelAndWait(runnable.get());
    // Taken right after CancelAndWait returns, so it records whether the run had ended by that
    // moment and not merely by the end of the test.
    finished_when_cancelled = finished.load();
    return code;
  });
  // Time for the cancel to get in; whenever it does, it must not return before the run ends.
  EXPECT_EQ(cancel.wait_for(20ms), std::future_status::timeout);
  release = true;
  EXPECT_EQ(cancel.get(), 0);
  EXPECT_TRUE(finished_when_cancelled);
  EXPECT_EQ(runnable->Runs(), 1);
  EXPECT_EQ(runnable->Refs(), 1u);
}

TEST(ThreadTimer, SetFromManyThreadsRunsEveryOne) {
  auto timer = ThreadTimer::Create();
  auto runnable = FunctionRunnable::Create();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) EXPECT_EQ(timer->Set(runnable.get(), i % 3), 0);
    });
  }
  for (auto& thread : threads) thread.join();
  // 4 threads times 25 sets make 100 runs: setting the same runnable again adds a registration and
  // does not replace the earlier one. The delays cycle through 0, 1 and 2, so 0 is accepted too.
  WaitUntil([&] { return runnable->Runs() == 100; });
  WaitUntil([&] { return runnable->Refs() == 1u; });
}

TEST(ThreadTimer, LastReleaseInsideARunEndsTheThreadCleanly) {
  auto timer = ThreadTimer::Create();
  // detach gives up the pointer without releasing it, so the Release inside the run drops the last
  // reference. That happens on the timer's own thread, which cannot join itself.
  oru::ITimer* raw = timer.detach();
  std::atomic<bool> done{false};
  auto runnable = FunctionRunnable::Create([&] {
    raw->Release();  // the timer goes while its thread is still in this run
    done = true;
    return oru::ResultCode{0};
  });
  ASSERT_EQ(raw->Set(runnable.get(), 1), 0);
  // `done` is set while the run is still going, so the count is awaited too: the runnable and the
  // locals it captures must outlive the timer's use of them.
  WaitUntil([&] { return done.load() && runnable->Refs() == 1u; });
}

}  // namespace
}  // namespace stand_in::host
