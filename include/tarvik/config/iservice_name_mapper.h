// iservice_name_mapper.h - tarvik::config::IServiceNameMapper, service names and keys of the
// configured services, both ways.
//
// GetServiceName fills the name of the service with the key; GetServiceKey the key of the
// service with exactly that name (case-sensitive). A key or name without a service answers
// 0x8000004c and leaves the out value untouched.
// Thread safety: any thread; the answer describes the configuration current at the call.

#pragma once

#include "oru/iobject.h"
#include "oru/iservice_locator.h"
#include "oru/types/basic_string.h"

namespace tarvik::config {

struct IServiceNameMapper : oru::IObject {
  static constexpr oru::iid_t kIid = 0x104273f6;

  [[nodiscard]] virtual oru::ResultCode GetServiceName(oru::service_key_t key,
                                                       oru::types::wstring_t* out) = 0;
  [[nodiscard]] virtual oru::ResultCode GetServiceKey(const oru::types::wstring_t& name,
                                                      oru::service_key_t* out) = 0;

 protected:
  ~IServiceNameMapper() = default;
};

}  // namespace tarvik::config
