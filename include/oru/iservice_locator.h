// iservice_locator.h - how every object finds the services it needs.
//
// GetInterface asks for an interface by id and service key; key 0 means any service. On success
// *out holds a counted reference; on failure it is null.

#pragma once

#include "oru/iobject.h"

namespace oru {

using service_key_t = uint32_t;

struct IServiceLocator : IObject {
  static constexpr iid_t kIid = 0x84b5bc07;

  [[nodiscard]] virtual ResultCode GetInterface(iid_t iid, service_key_t key, void** out) = 0;

 protected:
  ~IServiceLocator() = default;
};

}  // namespace oru
