// collector_host.h - a periodic garbage collector on a test host: small objects standing for the
// service manager's and the module manager's collectors, and a timer that injects faults.
//
// The collector is created through an object factory: the class's static factory in the tests of
// its folder, the library's in the tests of the module.
// The two collectors write their calls into one log, in call order; the service manager's runs
// a hook first when one is set (to block a run, or to release the collector from inside it).
// FaultTimer passes every call on to a real host timer, but can refuse the periodic registration
// or fail CancelAndWait, and divides the period so that a threaded timer runs the collector
// every few milliseconds.
// Thread safety: the log and the counters may be used from any thread; set hooks and faults
// before the collector is created or while no run can start.

#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "oru/iobject_factory.h"
#include "oru/itimer.h"
#include "oru/objptr.h"
#include "oru/result.h"
#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"
#include "stand_ins/host/counting_allocator.h"
#include "stand_ins/host/service_locator.h"
#include "stand_ins/host/tracer.h"
#include "tarvik/service_manager/igarbage_collector.h"
#include "tarvik/service_manager/iperiodic_garbage_collector.h"
#include "tarvik/service_manager/module_manager/igarbage_collector.h"

namespace oru_test {

namespace gc = tarvik::service_manager;

class CallLog {
 public:
  void Add(const char* call) {
    platform::MutexLock lock(mutex_);
    calls_.emplace_back(call);
  }
  std::vector<std::string> Calls() const {
    platform::MutexLock lock(mutex_);
    return calls_;
  }
  size_t Size() const {
    platform::MutexLock lock(mutex_);
    return calls_.size();
  }

 private:
  mutable platform::Mutex mutex_;
  std::vector<std::string> calls_ ORU_GUARDED_BY(mutex_);
};

class ServiceCollector final
    : public oru::SimpleObjectBase<oru::NoServiceStrategy, gc::IGarbageCollector> {
 public:
  explicit ServiceCollector(CallLog& log) : log_(log) {}
  oru::ResultCode FreeUnusedServices() override {
    if (hook) hook();
    log_.Add("FreeUnusedServices");
    return answer.load();
  }
  std::function<void()> hook;
  std::atomic<oru::ResultCode> answer{0};

 private:
  CallLog& log_;
};

class ModuleCollector final
    : public oru::SimpleObjectBase<oru::NoServiceStrategy, gc::module_manager::IGarbageCollector> {
 public:
  explicit ModuleCollector(CallLog& log) : log_(log) {}
  oru::ResultCode CollectGarbage() override {
    log_.Add("CollectGarbage");
    return oru::kResultFalse;
  }
  oru::ResultCode SetUnloadDelay(int64_t) override { return 0; }

 private:
  CallLog& log_;
};

class FaultTimer final : public oru::SimpleObjectBase<oru::NoServiceStrategy, oru::ITimer> {
 public:
  // A timer over the inner one whose periods are divided by `divisor`.
  static oru::objptr_t<FaultTimer> Create(oru::ITimer* inner, uint32_t divisor = 1) {
    return oru::objptr_t<FaultTimer>(new FaultTimer(inner, divisor));
  }

  oru::ResultCode Set(oru::IRunnable* runnable, uint32_t delay_ms) override {
    return inner_->Set(runnable, delay_ms);
  }
  oru::ResultCode UnusedSlot4() override { return inner_->UnusedSlot4(); }
  oru::ResultCode SetPeriodic(oru::IRunnable* runnable, uint32_t period_ms) override {
    period_ = period_ms;
    registered_ = runnable;
    if (oru::Failed(refusal)) return refusal;
    return inner_->SetPeriodic(runnable, std::max<uint32_t>(1, period_ms / divisor_));
  }
  oru::ResultCode UnusedSlot6() override { return inner_->UnusedSlot6(); }
  oru::ResultCode CancelAndWait(oru::IRunnable* runnable) override {
    ++cancels_;
    if (cancel_failures > 0) {
      --cancel_failures;
      return cancel_failure;
    }
    return inner_->CancelAndWait(runnable);
  }

  // The period and the runnable of the last SetPeriodic (the runnable is not referenced).
  uint32_t Period() const { return period_; }
  oru::IRunnable* Registered() const { return registered_; }
  uint32_t Cancels() const { return cancels_; }

  // SetPeriodic answers this code without registering when it is a failure.
  std::atomic<oru::ResultCode> refusal{0};
  // The next cancel_failures calls of CancelAndWait answer cancel_failure.
  std::atomic<int> cancel_failures{0};
  std::atomic<oru::ResultCode> cancel_failure{oru::kResultAccessDenied};

 private:
  FaultTimer(oru::ITimer* inner, uint32_t divisor) : inner_(inner), divisor_(divisor) {}

  const oru::objptr_t<oru::ITimer> inner_;
  const uint32_t divisor_;
  std::atomic<uint32_t> period_{0};
  std::atomic<oru::IRunnable*> registered_{nullptr};
  std::atomic<uint32_t> cancels_{0};
};

// What the collector's locator offers; each may be left out.
struct Offer {
  bool services = true;
  bool modules = true;
  bool timer = true;
};

struct CollectorHost {
  // A host whose locator offers the collectors and the timer (unless left out).
  explicit CollectorHost(oru::ITimer* host_timer, Offer offer = {}, uint32_t divisor = 1)
      : timer(FaultTimer::Create(host_timer, divisor)) {
    if (offer.services) locator.RegisterService(gc::IGarbageCollector::kIid, 0, services.get());
    if (offer.modules) {
      locator.RegisterService(gc::module_manager::IGarbageCollector::kIid, 0, modules.get());
    }
    if (offer.timer) locator.RegisterService(oru::ITimer::kIid, 0, timer.get());
    free_services_refs_ = Refs(services.get());
    free_modules_refs_ = Refs(modules.get());
  }

  ~CollectorHost() {
    // Whatever the test created must be gone: the engine and its collectors with it.
    EXPECT_EQ(allocator.LiveBlocks(), 0u);
  }

  // Creates the collector as the service manager would: the factory on the service's locator.
  oru::ResultCode Create(oru::IObjectFactory* factory,
                         oru::objptr_t<gc::IPeriodicGarbageCollector>& out) {
    return factory->CreateInstance(&locator, gc::IPeriodicGarbageCollector::kIid, out.put_void());
  }

  // The captured records of the level that contain the text.
  size_t Count(uint32_t level, const std::string& text) const {
    const auto texts = tracer.Texts(level);
    return std::count_if(texts.begin(), texts.end(), [&](const std::string& record) {
      return record.find(text) != std::string::npos;
    });
  }

  // True when no engine holds the two collectors any more.
  bool CollectorsFree() const {
    return Refs(services.get()) == free_services_refs_ && Refs(modules.get()) == free_modules_refs_;
  }

  CallLog log;
  stand_in::host::CountingAllocator allocator;
  stand_in::host::Tracer tracer;
  stand_in::host::ServiceLocator locator{&allocator, &tracer};
  // Held by the host and, when offered, by the locator.
  oru::objptr_t<ServiceCollector> services{new ServiceCollector(log)};
  oru::objptr_t<ModuleCollector> modules{new ModuleCollector(log)};
  oru::objptr_t<FaultTimer> timer;

 private:
  // An object's count, by one probe reference taken and dropped.
  static uint32_t Refs(oru::IObject* object) {
    object->AddRef();
    return object->Release();
  }

  uint32_t free_services_refs_ = 0;
  uint32_t free_modules_refs_ = 0;
};

}  // namespace oru_test
