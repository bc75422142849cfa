// isettings_filter.h - the settings filter chain: filters that adjust settings on their way out
// of and into the settings storage, and the registry that keeps them.
//
// ISettingsFilterCallback is implemented by every filter and by the chain itself.
// ApplyFromStorageFilter adjusts settings read from the storage, in place; ApplyToStorageFilter
// adjusts the target of settings about to be stored from the unchanged source. A failure code
// vetoes and stops the chain.
// ISettingsFilter registers a filter for every service (RegisterFilter) or for one service name
// (RegisterServiceFilter); 0x8000004d when it is listed there already. UnregisterFilter removes
// it from every list; 0x8000004c when it was listed nowhere. Registered filters are referenced.
// Thread safety: any thread; filters are called without the registry's lock, so a filter may
// register or unregister filters while it runs.

#pragma once

#include "oru/anydescrptr.h"
#include "oru/iobject.h"
#include "oru/types/basic_string.h"

namespace tarvik::service_manager {

struct ISettingsFilterCallback : oru::IObject {
  static constexpr oru::iid_t kIid = 0xb3c0838e;

  [[nodiscard]] virtual oru::ResultCode ApplyFromStorageFilter(
      const oru::types::wstring_t& name, oru::anydescrptr_holder_t<>& settings) = 0;
  [[nodiscard]] virtual oru::ResultCode ApplyToStorageFilter(
      const oru::types::wstring_t& name, const oru::anydescrptr_holder_t<>& source,
      oru::anydescrptr_holder_t<>& target) = 0;

 protected:
  ~ISettingsFilterCallback() = default;
};

struct ISettingsFilter : oru::IObject {
  static constexpr oru::iid_t kIid = 0x997e3a3c;

  [[nodiscard]] virtual oru::ResultCode RegisterServiceFilter(const oru::types::wstring_t& name,
                                                              ISettingsFilterCallback* filter) = 0;
  [[nodiscard]] virtual oru::ResultCode RegisterFilter(ISettingsFilterCallback* filter) = 0;
  [[nodiscard]] virtual oru::ResultCode UnregisterFilter(ISettingsFilterCallback* filter) = 0;

 protected:
  ~ISettingsFilter() = default;
};

}  // namespace tarvik::service_manager
