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
oru::ResultCode ULMgr_Impl::GetInterface(oru::iid_t iid, oru::service_key_t key, void** out) {
  if (!out) return oru::kResultInvalidArgument;
  *out = nullptr;
  if (oru::Succeeded(GetOwnInterface(iid, key, out))) return oru::kResultNoError;
  return kNotBuilt;
}
oru::ResultCode ULMgr_Impl::LockService(oru::service_key_t) {
  return kNotBuilt;
}
oru::ResultCode ULMgr_Impl::UnlockService(oru::service_key_t) {
  return kNotBuilt;
}
oru::ResultCode ULMgr_Impl::SetHandler(oru::service_key_t, ulm::IServiceHandler*) {
  return kNotBuilt;
}
oru::ResultCode ULMgr_Impl::RegisterService(oru::service_key_t, const oru::iid_t*, uint32_t,
                                            oru::IObject*) {
  return kNotBuilt;
}
oru::ResultCode ULMgr_Impl::UnregisterService(oru::service_key_t) {
  return kNotBuilt;
}
oru::ResultCode ULMgr_Impl::GetLiveService(oru::service_key_t, oru::IObject**) {
  return kNotBuilt;
}
oru::ResultCode ULMgr_Impl::LoadModule(const char16_t*, uint32_t, ulm::IModule**) {
  return kNotBuilt;
}
oru::ResultCode ULMgr_Impl::LoadModule(const char16_t*, storage::IDataStorage*, bool,
                                       ulm::IModule**) {
  return kNotBuilt;
}
oru::ResultCode ULMgr_Impl::OpenFile(const char16_t*, storage::IDataStorage*, bool, oru::IIO**) {
  return kNotBuilt;
}
oru::ResultCode ULMgr_Impl::InstantiateAsFilesystemObject(const char16_t*, storage::IDataStorage*,
                                                          bool, oru::types::wstring_t*) {
  return kNotBuilt;
}
oru::ResultCode ULMgr_Impl::CreateWeakPtr(oru::iid_t, oru::service_key_t, oru::IWeakServicePtr**,
                                          bool) {
  return kNotBuilt;
}
oru::ResultCode ULMgr_Impl::Register(oru::clsid_t, oru::IObjectFactory*) {
  return kNotBuilt;
}
oru::ResultCode ULMgr_Impl::Unregister(oru::clsid_t) {
  return kNotBuilt;
}
oru::ResultCode ULMgr_Impl::GetClassFactory(oru::clsid_t, oru::IObjectFactory**) {
  return kNotBuilt;
}
oru::ResultCode ULMgr_Impl::CreatePersonalLocator(
    const tarvik::service_manager::ServiceId&, const oru::types::string_t&,
    const oru::types::vector_t<tarvik::service_manager::DependencyEntry>&,
    const oru::types::vector_t<uint32_t>&, oru::IServiceLocator**) {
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

// Configuration queries and settings of live services.
oru::ResultCode ULMgr_Impl::GetServiceName(oru::service_key_t, oru::types::wstring_t*) {
  return kNotBuilt;
}
oru::ResultCode ULMgr_Impl::GetServiceKey(const oru::types::wstring_t&, oru::service_key_t*) {
  return kNotBuilt;
}
oru::ResultCode ULMgr_Impl::GetAvailableServices(oru::iid_t, oru::types::vector_t<uint32_t>*) {
  return kNotBuilt;
}
oru::ResultCode ULMgr_Impl::GetServiceInfo(oru::service_key_t, tarvik::config::ServiceInfo*) {
  return kNotBuilt;
}
oru::ResultCode ULMgr_Impl::RegisterServiceInfo(const tarvik::config::ServiceInfo&) {
  return kNotBuilt;
}
oru::ResultCode ULMgr_Impl::UnregisterServiceInfo(oru::service_key_t) {
  return kNotBuilt;
}
oru::ResultCode ULMgr_Impl::GetAvailableComponents(oru::iid_t, oru::types::vector_t<uint32_t>*) {
  return kNotBuilt;
}
oru::ResultCode ULMgr_Impl::GetComponentInfo(oru::clsid_t, tarvik::config::ComponentInfo*) {
  return kNotBuilt;
}
oru::ResultCode ULMgr_Impl::ApplySettingsToLiveService(const tarvik::service_manager::ServiceId&,
                                                       const oru::anydescrptr_holder_t<>&) {
  return kNotBuilt;
}
oru::ResultCode ULMgr_Impl::ActualizeSettingsOfLiveService(
    const tarvik::service_manager::ServiceId&) {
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
