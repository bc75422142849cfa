// ulmgr_impl_options.cpp - the switches of module loading (ulm::IOptions), the effective
// settings provider's holder, and access to the persistent storage and its transaction.

#include "oru/result.h"
#include "ulmgr/src/ulmgr_impl.h"

namespace ulm::detail {

oru::ResultCode ULMgr_Impl::SetOption(bool shadow_copies) {
  database_.SetShadowCopySwitch(shadow_copies);
  return oru::kResultNoError;
}

oru::ResultCode ULMgr_Impl::SetOptions(bool switches) {
  database_.SetCategoryLockSwitch(switches);
  database_.SetShadowCopySwitch(switches);
  return oru::kResultNoError;
}

// Readers reach the provider without the lock; Replace releases the old one only after they
// have taken their reference.
oru::ResultCode ULMgr_Impl::SetEffectiveSettingsProvider(
    tarvik::service_manager::IEffectiveSettingsProvider* provider) {
  database_.EffectiveSettingsProvider().Replace(provider);
  return oru::kResultNoError;
}

oru::ResultCode ULMgr_Impl::GetEffectiveSettingsProvider(
    tarvik::service_manager::IEffectiveSettingsProvider** out) {
  if (!out) return oru::kResultInvalidArgument;
  *out = database_.EffectiveSettingsProvider().Get().detach();
  return oru::kResultNoError;
}

oru::ResultCode ULMgr_Impl::BeginTransaction() {
  try {
    if (transaction_) transaction_->Begin();
    return oru::kResultNoError;
  } catch (...) {
    return HandleFailure(nullptr);
  }
}

oru::ResultCode ULMgr_Impl::GetPersistentStorage(const oru::types::wstring_t& name,
                                                 oru::IPersistentStorage** out) {
  if (!out) return oru::kResultInvalidArgument;
  *out = nullptr;
  // Without a key-value storage there is no persistent data, as a personal locator says too.
  if (!persistent_manager_) return oru::kResultNotSupported;
  return persistent_manager_->GetPersistentStorage(name, nullptr, out);
}

}  // namespace ulm::detail
