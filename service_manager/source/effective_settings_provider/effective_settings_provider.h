// effective_settings_provider.h - EffectiveSettingsProvider, a service's effective settings: what
// the settings manager holds for it, passed through the settings filter chain.
//
// An empty holder is filled from the settings manager first (a service without stored settings
// fails with the manager's 0x86430001); a holder that holds settings already is filtered as it
// is, without asking the manager. The answer is then the chain's.
//
// Built as oru::Object<EffectiveSettingsProvider, oru::LocatorObjectFactory> (class id
// 0x09ff6ff4). The settings manager and the chain come from the creating locator (service key 0)
// at construction, which fails with "Can't get interface" when one is missing. A failure is
// traced once on the locator's tracer and returned.
// Thread safety: any thread; the provider has no lock of its own, its partners lock themselves.
// Ownership: one reference to each partner, for the provider's lifetime.

#pragma once

#include "oru/interface_list.h"
#include "oru/objptr.h"
#include "oru/service_strategy.h"
#include "tarvik/service_manager/ieffective_settings_provider.h"
#include "tarvik/service_manager/isettings_filter.h"
#include "tarvik/settings_manager/isettings_manager.h"

namespace tarvik::service_manager {

class EffectiveSettingsProvider : public IEffectiveSettingsProvider,
                                  public oru::ObjectRootEx<oru::StoreServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<IEffectiveSettingsProvider>;

  explicit EffectiveSettingsProvider(oru::IServiceLocator* locator);
  EffectiveSettingsProvider(const EffectiveSettingsProvider&) = delete;
  EffectiveSettingsProvider& operator=(const EffectiveSettingsProvider&) = delete;

  oru::ResultCode GetEffectiveSettings(const oru::types::wstring_t& name,
                                       oru::anydescrptr_holder_t<>& settings) override;

 protected:
  ~EffectiveSettingsProvider() = default;

 private:
  oru::objptr_t<settings_manager::ISettingsManager> settings_manager_;
  oru::objptr_t<ISettingsFilterCallback> filter_;
};

}  // namespace tarvik::service_manager
