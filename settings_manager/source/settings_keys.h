// settings_keys.h - the record names of a service's settings in the settings storage.
//
//   current settings    name + "/settings"
//   factory settings    name + "/factory_settings"
//   settings level n    name + "/settings_level_" + n in decimal
// The name is converted to the C runtime's multibyte text: strictly for the first two (an
// invalid name throws oru::bad_cast), character by character up to the first that does not
// convert for the level keys. Each function replaces the text of `key`, whose memory is used
// again when the name fits, so that a key built for every read costs no allocation.
// Stateless; any thread, each with a key of its own.

#pragma once

#include <cstdint>

#include "oru/types/basic_string.h"

namespace tarvik::settings_manager {

void SettingsKey(const oru::types::wstring_t& name, oru::types::string_t& key);
void FactorySettingsKey(const oru::types::wstring_t& name, oru::types::string_t& key);
void SettingsLevelKey(const oru::types::wstring_t& name, uint32_t level, oru::types::string_t& key);

}  // namespace tarvik::settings_manager
