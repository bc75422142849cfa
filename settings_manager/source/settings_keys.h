// settings_keys.h - the record names of a service's settings in the settings storage.
//
//   current settings    name + "/settings"
//   factory settings    name + "/factory_settings"
//   settings level n    name + "/settings_level_" + n in decimal
// The name is converted to the C runtime's multibyte text: strictly for the first two (an
// invalid name throws oru::bad_cast), character by character up to the first that does not
// convert for the level keys. Stateless; any thread.

#pragma once

#include <cstdint>

#include "oru/types/basic_string.h"

namespace tarvik::settings_manager {

[[nodiscard]] oru::types::string_t SettingsKey(const oru::types::wstring_t& name);
[[nodiscard]] oru::types::string_t FactorySettingsKey(const oru::types::wstring_t& name);
[[nodiscard]] oru::types::string_t SettingsLevelKey(const oru::types::wstring_t& name,
                                                    uint32_t level);

}  // namespace tarvik::settings_manager
