// The periodic garbage collector on the manual timer: the minute's runs and their order, the
// failures of creation, Stop and destruction, and a release from inside its own run.

#include "service_manager/source/periodic_garbage_collector/periodic_garbage_collector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oru/result.h"
#include "stand_ins/host/manual_timer.h"
#include "tests/service_manager/source/periodic_garbage_collector/collector_factory.h"
#include "tests/service_manager/source/periodic_garbage_collector/collector_host.h"
#include "tests/support/stack_object.h"

namespace {

using oru_test::CollectorFactory;
using oru_test::CollectorHost;
using oru_test::Offer;
using stand_in::host::ManualTimer;
using tarvik::service_manager::IPeriodicGarbageCollector;
using Calls = std::vector<std::string>;

// A host timer that holds a runnable only while it is registered, not for the length of a run:
// Fire runs it through a plain pointer, and CancelAndWait from inside the run drops it at once.
class BareTimer final : public oru_test::StackObject<oru::ITimer> {
 public:
  // Only SetPeriodic and CancelAndWait do any work in this timer; the other slots answer "not
  // implemented".
  oru::ResultCode Set(oru::IRunnable*, uint32_t) override { return oru::kResultNotImplemented; }
  oru::ResultCode UnusedSlot4() override { return oru::kResultNotImplemented; }
  // There is room for one runnable: a second registration replaces the first and drops its
  // reference. The period is ignored because runs come from Fire alone.
  oru::ResultCode SetPeriodic(oru::IRunnable* runnable, uint32_t) override {
    registered_ = oru::objptr_t<oru::IRunnable>(runnable);
    return 0;
  }
  oru::ResultCode UnusedSlot6() override { return oru::kResultNotImplemented; }
  // Nothing is waited for: clearing registered_ gives up the timer's reference at once, even while
  // that runnable's Run is still on the stack. A runnable other than the registered one gets "not
  // found" and leaves the registration alone.
  oru::ResultCode CancelAndWait(oru::IRunnable* runnable) override {
    if (registered_.get() != runnable) return oru::kResultNotFound;
    registered_ = nullptr;
    return 0;
  }
  // The plain pointer is deliberate. An objptr_t here would keep the runnable alive until Run
  // returns, and the test could no longer tell whether the run keeps itself alive. With nothing
  // registered, Fire does nothing.
  void Fire() {
    if (oru::IRunnable* runnable = registered_.get()) (void)runnable->Run();
  }
  bool Registered() const { return registered_ != nullptr; }

 private:
  oru::objptr_t<oru::IRunnable> registered_;
};

// Where a creation's trace says the exception was thrown: the collector's source and a line.
std::string ThrownAt(int line) {
  return "At source\\periodic_garbage_collector\\periodic_garbage_collector(" +
         std::to_string(line) + ")";
}

constexpr char kStopped[] = "Periodic garbage collector has been stopped";
constexpr uint32_t kMinute = 60000;

// Member order matters: host_ is built from clock_.get(), so clock_ comes first and is destroyed
// after it. A collector declared in a test body goes before both, so the Stop in its destructor
// still has a timer and a tracer to work with.
class PeriodicGarbageCollectorTest : public ::testing::Test {
 protected:
  const oru::objptr_t<oru::IObjectFactory> factory_ = CollectorFactory();
  oru::objptr_t<ManualTimer> clock_ = ManualTimer::Create();
  CollectorHost host_{clock_.get()};
};

TEST_F(PeriodicGarbageCollectorTest, EveryMinuteFreesServicesAndThenCollectsModules) {
  oru::objptr_t<IPeriodicGarbageCollector> collector;
  ASSERT_EQ(host_.Create(factory_.get(), collector), 0);
  EXPECT_EQ(host_.timer->Period(), kMinute);
  // The two steps pin the deadline: 59999 ms gives no run, and one more millisecond, 60000 in all,
  // gives exactly one.
  EXPECT_EQ(clock_->Advance(kMinute - 1), 0u);
  EXPECT_EQ(host_.log.Size(), 0u);
  EXPECT_EQ(clock_->Advance(1), 1u);
  EXPECT_EQ(host_.log.Calls(), (Calls{"FreeUnusedServices", "CollectGarbage"}));

  // After the service manager's shutdown its collection fails; the modules are still collected.
  host_.services->answer = oru::kResultInvalidState;
  EXPECT_EQ(clock_->Advance(kMinute), 1u);
  // The log is not cleared between the minutes, so the second run adds its pair to the first one's
  // and four entries are expected.
  EXPECT_EQ(host_.log.Calls(), (Calls{"FreeUnusedServices", "CollectGarbage", "FreeUnusedServices",
                                      "CollectGarbage"}));
  EXPECT_EQ(collector->Stop(), 0);
}

TEST_F(PeriodicGarbageCollectorTest, AnswersItsInterfaceAndItsEngineAnswersRunnable) {
  oru::objptr_t<IPeriodicGarbageCollector> collector;
  ASSERT_EQ(host_.Create(factory_.get(), collector), 0);
  struct Case {
    oru::IObject* object;
    oru::iid_t iid;
    bool answered;
  };
  // The engine is reached through the timer, since the collector itself does not answer IRunnable.
  // The table below shows that neither object answers the other's interface.
  oru::IObject* engine = host_.timer->Registered();
  const Case cases[] = {
      {collector.get(), 0, true},
      {collector.get(), IPeriodicGarbageCollector::kIid, true},
      {collector.get(), oru::IRunnable::kIid, false},
      {engine, 0, true},
      {engine, oru::IRunnable::kIid, true},
      {engine, IPeriodicGarbageCollector::kIid, false},
  };
  for (const Case& c : cases) {
    const bool is_engine = c.object == engine;
    SCOPED_TRACE(testing::Message() << std::hex << c.iid << (is_engine ? " engine" : ""));
    // Starting from its own address gives out a value that is neither null nor an interface
    // pointer, so a failed query that clears it can be told from one that leaves it alone.
    void* out = &out;
    const oru::ResultCode code = c.object->QueryInterface(c.iid, &out);
    if (!c.answered) {
      EXPECT_EQ(code, oru::kResultInterfaceNotSupported);
      // A counted object clears the pointer; a simple object leaves it as it was.
      EXPECT_EQ(out, is_engine ? static_cast<void*>(&out) : nullptr);
      continue;
    }
    ASSERT_EQ(code, 0);
    EXPECT_NE(out, nullptr);
    // A successful query hands over a reference, which has to be given back or the object would
    // outlive the test.
    static_cast<oru::IObject*>(out)->Release();
  }
}

TEST_F(PeriodicGarbageCollectorTest, CreationFailsWithTheLocatorsCodeAndRegistersNothing) {
  struct Case {
    const char* missing;
    Offer offer;
    int line;  // of the throw, as the creation's trace names it
  };
  // Each row withholds one of the three services. The line numbers are those of the throws in the
  // collector's source, so an edit there that moves a throw has to be matched here.
  const Case cases[] = {
      {"service manager's collector", {false, true, true}, 48},
      {"module manager's collector", {true, false, true}, 51},
      {"timer", {true, true, false}, 53},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    // A clock and a host of its own for each row keep the trace counts and the pending count from
    // mixing with those of the row before.
    auto clock = ManualTimer::Create();
    CollectorHost host(clock.get(), c.offer);
    host.locator.SetMissingCode(oru::kResultNotFound);
    oru::objptr_t<IPeriodicGarbageCollector> collector;
    EXPECT_EQ(host.Create(factory_.get(), collector), oru::kResultNotFound);
    EXPECT_EQ(collector, nullptr);
    EXPECT_EQ(host.Count(oru::kTraceError, ThrownAt(c.line)), 1u);
    EXPECT_EQ(host.timer->Period(), 0u);
    EXPECT_EQ(clock->PendingCount(), 0u);
    // A failed creation must not keep a reference to the collectors that were on offer, even in
    // the timer row, where both of them could be found.
    EXPECT_TRUE(host.CollectorsFree());
  }
}

TEST_F(PeriodicGarbageCollectorTest, CreationFailsWithTheTimersCodeWhenItRefusesTheRegistration) {
  // All three services can be found here, so the failure comes from the registration itself, and
  // its code must reach the caller unchanged.
  host_.timer->refusal = oru::kResultAccessDenied;
  oru::objptr_t<IPeriodicGarbageCollector> collector;
  EXPECT_EQ(host_.Create(factory_.get(), collector), oru::kResultAccessDenied);
  EXPECT_EQ(collector, nullptr);
  EXPECT_EQ(host_.Count(oru::kTraceError, "\"Set GC timer\""), 1u);
  EXPECT_EQ(host_.Count(oru::kTraceError, ThrownAt(57)), 1u);
  EXPECT_EQ(clock_->PendingCount(), 0u);
  EXPECT_TRUE(host_.CollectorsFree());
}

TEST_F(PeriodicGarbageCollectorTest, StopTwiceStopsAndTracesOnce) {
  oru::objptr_t<IPeriodicGarbageCollector> collector;
  ASSERT_EQ(host_.Create(factory_.get(), collector), 0);
  EXPECT_EQ(collector->Stop(), 0);
  EXPECT_EQ(host_.Count(oru::kTraceProgress, kStopped), 1u);
  EXPECT_EQ(clock_->PendingCount(), 0u);
  EXPECT_TRUE(host_.CollectorsFree());

  EXPECT_EQ(collector->Stop(), 0);
  collector = nullptr;  // the destructor's Stop finds it stopped as well
  EXPECT_EQ(host_.Count(oru::kTraceProgress, kStopped), 1u);
  // Three stops have been made by now, two calls and the destructor's, yet the timer was asked to
  // cancel once. A repeated Stop succeeds without going back to the timer.
  EXPECT_EQ(host_.timer->Cancels(), 1u);
  EXPECT_EQ(clock_->Advance(2 * kMinute), 0u);
  EXPECT_EQ(host_.log.Size(), 0u);
}

TEST_F(PeriodicGarbageCollectorTest, DestructionWithoutStopStopsFirst) {
  oru::objptr_t<IPeriodicGarbageCollector> collector;
  ASSERT_EQ(host_.Create(factory_.get(), collector), 0);
  // This is the last reference, so the destructor runs here and has to cancel the registration
  // itself; otherwise the timer would go on running the engine.
  collector = nullptr;
  EXPECT_EQ(host_.Count(oru::kTraceProgress, kStopped), 1u);
  EXPECT_EQ(clock_->PendingCount(), 0u);
  EXPECT_TRUE(host_.CollectorsFree());
  EXPECT_EQ(clock_->Advance(2 * kMinute), 0u);
}

TEST_F(PeriodicGarbageCollectorTest, AFailedStopKeepsItRunningAndCanBeRepeated) {
  oru::objptr_t<IPeriodicGarbageCollector> collector;
  ASSERT_EQ(host_.Create(factory_.get(), collector), 0);
  // One CancelAndWait fails and the next one goes through, which lets the same collector be
  // stopped on the second try.
  host_.timer->cancel_failures = 1;
  EXPECT_EQ(collector->Stop(), oru::kResultAccessDenied);
  const auto errors = host_.tracer.Texts(oru::kTraceError);
  ASSERT_EQ(errors.size(), 1u);
  // rfind with position 0 matches at the start of the text only. What stands between this prefix
  // and the code is left unchecked.
  EXPECT_EQ(errors[0].rfind("GC timer, CancelAndWait failed: failed, ", 0), 0u) << errors[0];
  EXPECT_NE(errors[0].find("(0x80000045)"), std::string::npos) << errors[0];
  EXPECT_EQ(host_.Count(oru::kTraceProgress, kStopped), 0u);

  // The registration outlives the failed Stop, so the next minute still brings one run with its
  // two calls.
  EXPECT_EQ(clock_->Advance(kMinute), 1u);
  EXPECT_EQ(host_.log.Size(), 2u);
  // Had the failed Stop marked the collector as stopped, this call would return 0 without
  // cancelling, and the Advance below would still count a run.
  EXPECT_EQ(collector->Stop(), 0);
  EXPECT_EQ(host_.Count(oru::kTraceProgress, kStopped), 1u);
  EXPECT_EQ(clock_->Advance(kMinute), 0u);
}

// The collector is an autostart service that its own pass can free: the service manager's
// collection drops the last reference to it inside the engine's run, on the timer's thread.
TEST_F(PeriodicGarbageCollectorTest, SurvivesBeingReleasedFromInsideItsOwnRun) {
  oru::objptr_t<IPeriodicGarbageCollector> collector;
  ASSERT_EQ(host_.Create(factory_.get(), collector), 0);
  // The hook fires within the service manager's call, the first half of the run. The destructor,
  // its Stop and the cancellation therefore all happen before the modules are collected.
  host_.services->hook = [&] { collector = nullptr; };
  EXPECT_EQ(clock_->Advance(kMinute), 1u);
  // The hook refers to the local collector, while host_ lives on after the test body, so it is
  // taken off here.
  host_.services->hook = nullptr;

  EXPECT_EQ(host_.log.Calls(), (Calls{"FreeUnusedServices", "CollectGarbage"}));
  EXPECT_EQ(host_.Count(oru::kTraceProgress, kStopped), 1u);
  EXPECT_EQ(clock_->PendingCount(), 0u);
  EXPECT_TRUE(host_.CollectorsFree());
  EXPECT_EQ(clock_->Advance(2 * kMinute), 0u);
}

// BareTimer takes the place of the fixture's ManualTimer, which is why this is a plain TEST. It is
// declared before the host and the collector, so it outlives both.
TEST(PeriodicGarbageCollector, ItsRunOutlivesTheLastReferenceToItsEngine) {
  const auto factory = CollectorFactory();
  BareTimer bare;
  CollectorHost host(&bare);
  oru::objptr_t<IPeriodicGarbageCollector> collector;
  ASSERT_EQ(host.Create(factory.get(), collector), 0);
  host.services->hook = [&] { collector = nullptr; };
  // The chain is Fire, Run, the hook, the collector's destructor, Stop and CancelAndWait, which
  // clears registered_. From then on the timer no longer holds the engine, yet CollectGarbage is
  // still to be called from that same run.
  bare.Fire();
  host.services->hook = nullptr;
  EXPECT_EQ(host.log.Calls(), (Calls{"FreeUnusedServices", "CollectGarbage"}));
  EXPECT_FALSE(bare.Registered());
  EXPECT_TRUE(host.CollectorsFree());
}

}  // namespace
