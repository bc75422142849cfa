// pending.cpp - the operations of the service manager core that later work fills in. Each
// answers 0x80000043 ("Not implemented") until then. Whoever builds one removes it here.

#include "oru/result.h"
#include "ulmgr/src/database.h"
#include "ulmgr/src/ulmgr_impl.h"

namespace ulm::detail {

namespace {

constexpr oru::ResultCode kNotBuilt = oru::kResultNotImplemented;

}  // namespace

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

// Update entry points.
oru::ResultCode ULMgr_Impl::Update(const oru::types::vector_t<ulm::UpdateCategory>&) {
  return kNotBuilt;
}
oru::ResultCode ULMgr_Impl::OnUpdateInstalled(const updater::UpdateInfo&) {
  return kNotBuilt;
}
oru::ResultCode ULMgr_Impl::OnDataStorageChanged(storage::IDataStorage*,
                                                 const storage::DataStorageChange*) {
  return kNotBuilt;
}

}  // namespace ulm::detail
