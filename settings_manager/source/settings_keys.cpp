// settings_keys.cpp - record names of services' settings.

#include "settings_manager/source/settings_keys.h"

#include "oru/string_formatter.h"
#include "oru/text_conversion.h"

namespace tarvik::settings_manager {

namespace {
oru::types::string_t WithSuffix(const oru::types::wstring_t& name, const char* suffix) {
  oru::types::string_t key = oru::ToNarrowString(name);
  key.append(suffix);
  return key;
}
}  // namespace

oru::types::string_t SettingsKey(const oru::types::wstring_t& name) {
  return WithSuffix(name, "/settings");
}

oru::types::string_t FactorySettingsKey(const oru::types::wstring_t& name) {
  return WithSuffix(name, "/factory_settings");
}

oru::types::string_t SettingsLevelKey(const oru::types::wstring_t& name, uint32_t level) {
  oru::types::string_t key;
  oru::StringFormatter<char> formatter(key);
  formatter.WriteWideText(name.data(), name.size());
  key.append("/settings_level_");
  formatter.WriteUnsigned(level, 10);
  return key;
}

}  // namespace tarvik::settings_manager
