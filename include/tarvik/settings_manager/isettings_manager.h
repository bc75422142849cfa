// isettings_manager.h - services' current settings, kept by the settings manager.
//
// A service's settings are a described object stored under the service's name. SetSettings
// keeps a copy (the caller's object is not held) and writes it to the settings storage later;
// GetSettings hands out a copy into the caller's holder, 0x86430001 ("Settings not found") when
// the service has none, the holder then left as it was. An empty holder or a null out pointer
// answers 0x80000046. The fifth and sixth operations are not implemented (0x80000043).
// Thread safety: every member may be called from any thread.

#pragma once

#include "oru/anydescrptr.h"
#include "oru/iobject.h"
#include "oru/types/basic_string.h"

namespace tarvik::settings_manager {

struct ISettingsManager : oru::IObject {
  static constexpr oru::iid_t kIid = 0xd03eef43;

  [[nodiscard]] virtual oru::ResultCode SetSettings(
      const oru::types::wstring_t& name, const oru::anydescrptr_holder_t<>& settings) = 0;
  [[nodiscard]] virtual oru::ResultCode GetSettings(const oru::types::wstring_t& name,
                                                    oru::anydescrptr_holder_t<>* settings) = 0;
  [[nodiscard]] virtual oru::ResultCode UnusedSlot5() = 0;
  [[nodiscard]] virtual oru::ResultCode UnusedSlot6() = 0;

 protected:
  ~ISettingsManager() = default;
};

}  // namespace tarvik::settings_manager
