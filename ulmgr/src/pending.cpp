// pending.cpp - the operations of the service manager core that later work fills in. Each
// answers 0x80000043 ("Not implemented") until then; the database's throw it, the collector's
// passes free nothing. Whoever builds one removes it here.

#include "oru/exceptions.h"
#include "oru/result.h"
#include "ulmgr/src/database.h"
#include "ulmgr/src/service_garbage_collector.h"
#include "ulmgr/src/ulmgr_impl.h"

namespace ulm::detail {

namespace {

[[noreturn]] void ThrowNotBuilt() {
  ORU_THROW(oru::ResultCodeException(u"Not implemented", oru::kResultNotImplemented));
}

constexpr oru::ResultCode kNotBuilt = oru::kResultNotImplemented;

}  // namespace

// Service lookup, registration and collection entry points.
oru::ResultCode ULMgr_Impl::CreateWeakPtr(oru::iid_t, oru::service_key_t, oru::IWeakServicePtr**,
                                          bool) {
  return kNotBuilt;
}
void ULMgr_Impl::FreeUnusedServicesImpl(bool) noexcept {}

// Initialisation, options, data storages and persistent storage.
oru::ResultCode ULMgr_Impl::Init(const char16_t*, const char16_t*, const char16_t*) {
  return kNotBuilt;
}
oru::ResultCode ULMgr_Impl::Init2(const oru::types::wstring_t&,
                                  const oru::types::vector_t<oru::types::wstring_t>&,
                                  const oru::types::wstring_t&, const oru::types::wstring_t&,
                                  tarvik::service_manager::module_manager::IModuleLoader*,
                                  oru::IXmlStorageFactory*, kvs::KeyValueDatabase*) {
  return kNotBuilt;
}
oru::ResultCode ULMgr_Impl::Initialize(storage::IDataStorageSubscription*) {
  return kNotBuilt;
}
oru::ResultCode ULMgr_Impl::Deinitialize(storage::IDataStorageSubscription*) {
  return kNotBuilt;
}
oru::ResultCode ULMgr_Impl::SetOption(bool) {
  return kNotBuilt;
}
oru::ResultCode ULMgr_Impl::SetOptions(bool) {
  return kNotBuilt;
}
oru::ResultCode ULMgr_Impl::SetEffectiveSettingsProvider(
    tarvik::service_manager::IEffectiveSettingsProvider*) {
  return kNotBuilt;
}
oru::ResultCode ULMgr_Impl::GetEffectiveSettingsProvider(
    tarvik::service_manager::IEffectiveSettingsProvider**) {
  return kNotBuilt;
}
oru::ResultCode ULMgr_Impl::BeginTransaction() {
  return kNotBuilt;
}
oru::ResultCode ULMgr_Impl::GetPersistentStorage(const oru::types::wstring_t&,
                                                 oru::IPersistentStorage**) {
  return kNotBuilt;
}

// Service creation and lookup in the database.
void Database::GetModuleClassFactory(Component&, oru::IObjectFactory**) {
  ThrowNotBuilt();
}
void Database::CreateFromModule(ServiceEntry&, const Component&, oru::IServiceLocator*,
                                oru::objptr_t<oru::IObject>*, std::unique_ptr<ModuleUsage>&) {
  ThrowNotBuilt();
}

// Collection of unused services: nothing is freed yet.
void ServiceGarbageCollector::Run(Database&, bool) {}
void ServiceGarbageCollector::FinalPass(Database&) {}

}  // namespace ulm::detail
