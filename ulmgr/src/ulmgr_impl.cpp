// ulmgr_impl.cpp - the service manager object: construction, destruction, its own interfaces,
// the collection gate, Shutdown and the error convention.

#include "ulmgr/src/ulmgr_impl.h"

#include <utility>

#include "oru/catch_all.h"
#include "oru/exceptions.h"
#include "oru/result.h"
#include "oru/trace_stream.h"
#include "tarvik/service_manager/module_manager/igarbage_collector.h"

namespace ulm::detail {

namespace {

constexpr char kSource[] = "ulmgr_impl";
constexpr int32_t kZombieLine = 119;
constexpr oru::clsid_t kModuleManagerClsid =
    tarvik::service_manager::module_manager::kModuleManagerClsid;

oru::objptr_t<Zombie::Self> CreateZombie(oru::IServiceLocator* locator) {
  Zombie::Self* zombie = nullptr;
  const oru::ResultCode code = oru::LocatorObjectFactory::CreateObject<Zombie>(&zombie, locator);
  if (oru::Failed(code)) throw oru::CheckResultFailedException(kSource, kZombieLine, {}, code);
  return oru::objptr_t<Zombie::Self>::attach(zombie);
}

// Runs the steps of Shutdown one after the other; a step that throws is traced by the error
// convention and the next one still runs. The first failure is what Shutdown answers.
class BestEffort {
 public:
  explicit BestEffort(oru::ITracer* tracer) noexcept : tracer_(tracer) {}

  template <class Step>
  void Run(Step&& step) noexcept {
    try {
      step();
    } catch (...) {
      const oru::ResultCode code = oru::ManageException({tracer_, nullptr});
      if (oru::Succeeded(first_failure_)) first_failure_ = code;
    }
  }

  oru::ResultCode FirstFailure() const noexcept { return first_failure_; }

 private:
  oru::ITracer* tracer_;
  oru::ResultCode first_failure_ = oru::kResultNoError;
};

}  // namespace

ULMgr_Impl::ULMgr_Impl(oru::IServiceLocator* locator)
    : ObjectRootEx(locator, "ulm\t"),
      database_(locator),
      zombie_(CreateZombie(locator)),
      settings_filter_(locator) {}

ULMgr_Impl::~ULMgr_Impl() {
  oru::Trace(GetTracer(), oru::kTraceLifecycle, "ULM destroying");
  if (shutdown_requested_.load() == 0) (void)Shutdown();
  xml_storage_factory_.reset();
  oru::Trace(GetTracer(), oru::kTraceLifecycle, "ULM destroyed");
}

oru::ResultCode ULMgr_Impl::HandleFailure(const char* failure_text) noexcept {
  const oru::ResultCode code = oru::ManageException({GetTracer(), nullptr});
  if (failure_text) oru::Trace(GetTracer(), oru::kTraceError, failure_text);
  return code;
}

void ULMgr_Impl::AttachStorageTransaction(kvs::KeyValueDatabase* storage) {
  transaction_ = std::make_unique<StorageTransaction>(storage, GetTracer());
}

oru::ResultCode ULMgr_Impl::GetOwnInterface(oru::iid_t iid, oru::service_key_t key,
                                            void** out) noexcept {
  using tarvik::service_manager::module_manager::IModuleLoader;
  using ModuleGarbageCollector = tarvik::service_manager::module_manager::IGarbageCollector;
  if ((iid == IModuleLoader::kIid || iid == ModuleGarbageCollector::kIid) && module_manager_ &&
      (key == 0 || key == kModuleManagerClsid)) {
    void* found = nullptr;
    if (oru::Succeeded(module_manager_->QueryInterface(iid, &found)) && found) {
      *out = found;
      return oru::kResultNoError;
    }
  }
  if (key != 0 && key != kClsid) return oru::kResultInterfaceNotSupported;
  if (iid != 0) {
    if (void* own = OwnInterfaces::Find(this, iid)) {
      static_cast<ulm::IServiceManager*>(this)->AddRef();
      *out = own;
      return oru::kResultNoError;
    }
  }
  if (key == kClsid) return static_cast<ulm::IServiceManager*>(this)->QueryInterface(iid, out);
  return oru::kResultInterfaceNotSupported;
}

oru::ResultCode ULMgr_Impl::FreeUnusedServices() {
  if (collection_closed_.load() != 0) return oru::kResultInvalidState;
  oru::RwSpinLock::SharedGuard guard(collection_lock_);
  if (collection_closed_.load() != 0) return oru::kResultInvalidState;
  FreeUnusedServicesImpl(false);
  return oru::kResultNoError;
}

oru::ResultCode ULMgr_Impl::FreeUnusedServicesAggressive() {
  FreeUnusedServicesImpl(true);
  return oru::kResultNoError;
}

oru::ResultCode ULMgr_Impl::Shutdown() {
  oru::Trace(GetTracer(), oru::kTraceProgress, "Shutdown...");
  uint32_t expected = 0;
  if (!shutdown_requested_.compare_exchange_strong(expected, 1)) {
    oru::Trace(GetTracer(), oru::kTraceError, "Calling Shutdown() second time");
    return oru::kResultAlreadyDone;
  }
  // A running update ends first; one that comes later sees the request and is refused.
  platform::MutexLock update_guard(update_lock_);
  // Every step runs whatever the earlier ones did: a step that stopped the rest would leak every
  // service and lose the persistent data written since the transaction began.
  BestEffort steps(GetTracer());
  // Everything the services write while they are released goes into one transaction.
  steps.Run([&] {
    if (transaction_) transaction_->Begin();
  });
  steps.Run([&] { FreeUnusedServicesImpl(true); });
  steps.Run([&] {
    oru::RwSpinLock::ExclusiveGuard guard(collection_lock_);
    FreeUnusedServicesImpl(true);
    collection_closed_.exchange(1);
  });
  steps.Run([&] { (void)update_subscription_.Unsubscribe(); });
  steps.Run([&] { (void)settings_filter_.Detach(); });
  steps.Run([&] { zombie_->ClearManager(); });
  steps.Run([&] { database_.Finalize(); });
  steps.Run([&] {
    if (transaction_) transaction_->Commit();
  });
  if (oru::Failed(steps.FirstFailure())) {
    oru::Trace(GetTracer(), oru::kTraceError, "Shutdown failed");
    return steps.FirstFailure();
  }
  oru::Trace(GetTracer(), oru::kTraceProgress, "Shutdown succeeded");
  return oru::kResultNoError;
}

}  // namespace ulm::detail
