// settings_cache_error.h - a failure of the settings cache at one of its records.
//
// A member of the program's exception family whose detail text names the record:
//   "failed to load section from key-value storage" [cache item 'Svc/settings']: failed, ...
// Thread safety: an exception belongs to the thread that throws and handles it.

#pragma once

#include "helpers/common/exception.h"
#include "oru/types/basic_string.h"

namespace tarvik::settings_manager::detail {

class ORU_VISIBLE SettingsCacheError : public helpers::ExceptionBase<SettingsCacheError> {
 public:
  static constexpr char kWhat[] = "SettingsCacheError";

  // The key is copied with its allocator.
  SettingsCacheError(string_type message, const oru::types::string_t& key,
                     oru::ResultCode code = oru::kResultUnspecifiedError)
      : ExceptionBase(std::move(message), code), key_(key) {}

  const oru::types::string_t& GetKey() const noexcept { return key_; }
  // "[cache item '" + key + "']".
  void WriteDetails(string_type& text) const;

 private:
  oru::types::string_t key_;
};

}  // namespace tarvik::settings_manager::detail
