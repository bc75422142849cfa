// settings_source.h - where the settings manager's exceptions say they were raised.

#pragma once

#include <cstdint>

namespace tarvik::settings_manager::detail {

inline constexpr char kSettingsCacheSource[] = "settings_manager\\source\\settings_cache";
inline constexpr int32_t kBeginLine = 80;
inline constexpr int32_t kCommitLine = 87;
inline constexpr int32_t kRollbackLine = 96;
inline constexpr int32_t kLoadSectionLine = 223;
inline constexpr int32_t kUpdateSectionLine = 241;

inline constexpr char kSettingsManagerSource[] = "source\\settings_manager";
inline constexpr int32_t kSetTimerLine = 104;

}  // namespace tarvik::settings_manager::detail
