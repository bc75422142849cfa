// settings_cache_error.cpp - the detail text of a settings cache failure.

#include "settings_manager/source/settings_cache_error.h"

#include "oru/string_formatter.h"

namespace tarvik::settings_manager::detail {

void SettingsCacheError::WriteDetails(string_type& text) const {
  text.append(u"[cache item '");
  oru::StringFormatter<char16_t>(text).WriteNarrowText(key_.data(), key_.size());
  text.append(u"']");
}

}  // namespace tarvik::settings_manager::detail
