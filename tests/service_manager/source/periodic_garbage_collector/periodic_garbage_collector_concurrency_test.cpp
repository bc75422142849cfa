// The periodic garbage collector on the threaded timer, its minute shortened to a millisecond:
// Stop against runs in progress, and a release from inside a run on the timer's thread. That no
// run follows is read from the timer and the collectors (nothing pending, no engine holding
// them), never from a sleep.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "oru/result.h"
#include "platform/thread.h"
#include "stand_ins/host/thread_timer.h"
#include "tests/service_manager/source/periodic_garbage_collector/collector_factory.h"
#include "tests/service_manager/source/periodic_garbage_collector/collector_host.h"
#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;
using oru_test::CollectorFactory;
using oru_test::CollectorHost;
using oru_test::WaitUntil;
using stand_in::host::ThreadTimer;
using tarvik::service_manager::IPeriodicGarbageCollector;
using tarvik::service_manager::PeriodicGarbageCollector;

constexpr char kStopped[] = "Periodic garbage collector has been stopped";

class PeriodicGarbageCollectorThreads : public ::testing::Test {
 protected:
  const oru::objptr_t<oru::IObjectFactory> factory_ = CollectorFactory();
  oru::objptr_t<ThreadTimer> clock_ = ThreadTimer::Create();
  CollectorHost host_{clock_.get(), {}, PeriodicGarbageCollector::kPeriodMs};
};

TEST_F(PeriodicGarbageCollectorThreads, StopWaitsForTheRunInProgressAndNoRunFollows) {
  std::promise<void> entered;
  std::atomic<bool> go_on{false};
  std::atomic<int> runs{0};
  host_.services->hook = [&] {
    if (runs++ == 0) {
      entered.set_value();
      while (!go_on) std::this_thread::sleep_for(1ms);
    }
  };
  oru::objptr_t<IPeriodicGarbageCollector> collector;
  ASSERT_EQ(host_.Create(factory_.get(), collector), 0);
  entered.get_future().wait();
  std::atomic<size_t> calls_when_stopped{0};
  auto stop = std::async(std::launch::async, [&] {
    const oru::ResultCode code = collector->Stop();
    calls_when_stopped = host_.log.Size();
    return code;
  });
  // Time for the Stop to get in; whenever it does, it must not return before the run ends.
  EXPECT_EQ(stop.wait_for(20ms), std::future_status::timeout);
  go_on = true;
  EXPECT_EQ(stop.get(), 0);
  // The run in progress had collected the modules too before Stop returned.
  EXPECT_EQ(calls_when_stopped.load(), 2u);
  // Nothing more can run: nothing is pending and nobody holds the engine.
  EXPECT_EQ(clock_->PendingCount(), 0u);
  EXPECT_TRUE(host_.CollectorsFree());
  EXPECT_EQ(host_.log.Size(), 2u);
}

TEST_F(PeriodicGarbageCollectorThreads, StopWhileRunsComeAndGo) {
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    const size_t before = host_.log.Size();
    oru::objptr_t<IPeriodicGarbageCollector> collector;
    ASSERT_EQ(host_.Create(factory_.get(), collector), 0);
    WaitUntil([&] { return host_.log.Size() >= before + 2 * static_cast<size_t>(round % 3); });
    EXPECT_EQ(collector->Stop(), 0);
    // Every run that started has ended: its calls come in pairs, and no run follows.
    const size_t after = host_.log.Size();
    EXPECT_EQ((after - before) % 2, 0u);
    EXPECT_TRUE(host_.CollectorsFree());
    EXPECT_EQ(clock_->PendingCount(), 0u);
    collector = nullptr;
    EXPECT_EQ(host_.log.Size(), after);
  }
}

// The service manager's pass frees the collector on the timer's thread: the collector's last
// release, its Stop and its CancelAndWait all run inside the engine's own run.
TEST_F(PeriodicGarbageCollectorThreads, ReleasedFromInsideItsOwnRunOnTheTimerThread) {
  oru::objptr_t<IPeriodicGarbageCollector> collector;
  std::atomic<bool> armed{false};  // set once the test holds the collector
  std::atomic<uint32_t> released_on{0};
  host_.services->hook = [&] {
    if (!armed.load() || released_on.load() != 0) return;
    collector = nullptr;
    released_on = platform::GetCurrentThreadId();
  };
  ASSERT_EQ(host_.Create(factory_.get(), collector), 0);
  armed = true;
  WaitUntil([&] { return host_.CollectorsFree(); });
  host_.services->hook = nullptr;

  EXPECT_NE(released_on.load(), platform::GetCurrentThreadId());
  EXPECT_EQ(host_.Count(oru::kTraceProgress, kStopped), 1u);
  // Nothing is pending and nobody holds the engine, so the run that released the collector was
  // the last one; it still collected the modules.
  EXPECT_EQ(clock_->PendingCount(), 0u);
  const auto calls = host_.log.Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls.back(), "CollectGarbage");
}

}  // namespace
