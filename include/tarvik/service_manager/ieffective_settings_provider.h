// ieffective_settings_provider.h - tarvik::service_manager::IEffectiveSettingsProvider, a
// service's effective settings: the stored ones passed through the settings filter chain.
//
// GetEffectiveSettings fills an empty holder with the service's stored settings (their absence
// is a failure: 0x86430001) and then passes the holder's settings through the chain; a holder
// that already holds settings is filtered as it is. The answer is the chain's.
// Thread safety: any thread.

#pragma once

#include "oru/anydescrptr.h"
#include "oru/iobject.h"
#include "oru/types/basic_string.h"

namespace tarvik::service_manager {

struct IEffectiveSettingsProvider : oru::IObject {
  static constexpr oru::iid_t kIid = 0xeddf0409;

  [[nodiscard]] virtual oru::ResultCode GetEffectiveSettings(
      const oru::types::wstring_t& name, oru::anydescrptr_holder_t<>& settings) = 0;

 protected:
  ~IEffectiveSettingsProvider() = default;
};

}  // namespace tarvik::service_manager
