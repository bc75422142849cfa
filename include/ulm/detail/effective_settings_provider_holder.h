// effective_settings_provider_holder.h - ulm::detail::IEffectiveSettingsProviderHolder, the
// source from which the service manager takes the settings of each service it creates.
//
// SetEffectiveSettingsProvider replaces the provider (null leaves none); until it is called the
// manager resolves one from the host's locator on first use. GetEffectiveSettingsProvider hands
// out the current one with a reference, or null; both answer 0.
// Thread safety: any thread, at any time.

#pragma once

#include "oru/iobject.h"

namespace tarvik::service_manager {
struct IEffectiveSettingsProvider;
}  // namespace tarvik::service_manager

namespace ulm::detail {

struct IEffectiveSettingsProviderHolder : oru::IObject {
  static constexpr oru::iid_t kIid = 0x81ff59d4;

  [[nodiscard]] virtual oru::ResultCode SetEffectiveSettingsProvider(
      tarvik::service_manager::IEffectiveSettingsProvider* provider) = 0;
  [[nodiscard]] virtual oru::ResultCode GetEffectiveSettingsProvider(
      tarvik::service_manager::IEffectiveSettingsProvider** out) = 0;

 protected:
  ~IEffectiveSettingsProviderHolder() = default;
};

}  // namespace ulm::detail
