// ifactory_settings_provider.h - a service's factory settings and its settings levels, read
// from the settings storage as they stand there (never cached, never written here).
//
// GetFactorySettings reads the service's factory settings into the holder: into the held object
// when there is one, else into a new object of the stored type; 0x86430001 when there are none.
// AdjustSettingsToLevel reads the level-0 record and then, for a level other than 0, that
// level's record over the caller's object; an absent record changes nothing and is no error.
// A null holder answers 0x80000046.
// Thread safety: every member may be called from any thread.

#pragma once

#include <cstdint>

#include "oru/anydescrptr.h"
#include "oru/iobject.h"
#include "oru/types/basic_string.h"

namespace tarvik::settings_manager {

struct IFactorySettingsProvider : oru::IObject {
  static constexpr oru::iid_t kIid = 0xdc59d047;

  [[nodiscard]] virtual oru::ResultCode GetFactorySettings(
      const oru::types::wstring_t& name, oru::anydescrptr_holder_t<>* settings) = 0;
  [[nodiscard]] virtual oru::ResultCode AdjustSettingsToLevel(
      const oru::types::wstring_t& name, uint32_t level, oru::anydescrptr_holder_t<>* settings) = 0;

 protected:
  ~IFactorySettingsProvider() = default;
};

}  // namespace tarvik::settings_manager
