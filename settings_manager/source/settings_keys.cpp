// settings_keys.cpp - record names of services' settings.

#include "settings_manager/source/settings_keys.h"

#include <string_view>

#include "oru/string_formatter.h"
#include "oru/text_conversion.h"

namespace tarvik::settings_manager {

namespace {

bool IsAscii(const oru::types::wstring_t& name) noexcept {
  for (char16_t c : name) {
    if (c >= 0x80) return false;
  }
  return true;
}

// Keys are built on every call, also for cached reads: an ASCII name, which every code page
// keeps as it is, is copied without the converter's two passes.
void WithSuffix(const oru::types::wstring_t& name, std::string_view suffix,
                oru::types::string_t& key) {
  if (IsAscii(name)) {
    key.clear();
    key.reserve(name.size() + suffix.size());
    for (char16_t c : name) key.push_back(static_cast<char>(c));
  } else {
    key = oru::ToNarrowString(name);
  }
  key.append(suffix.data(), suffix.size());
}

}  // namespace

void SettingsKey(const oru::types::wstring_t& name, oru::types::string_t& key) {
  WithSuffix(name, "/settings", key);
}

void FactorySettingsKey(const oru::types::wstring_t& name, oru::types::string_t& key) {
  WithSuffix(name, "/factory_settings", key);
}

void SettingsLevelKey(const oru::types::wstring_t& name, uint32_t level,
                      oru::types::string_t& key) {
  key.clear();
  oru::StringFormatter<char> formatter(key);
  formatter.WriteWideText(name.data(), name.size());
  key.append("/settings_level_");
  formatter.WriteUnsigned(level, 10);
}

}  // namespace tarvik::settings_manager
