// iservice_registry.h - a registry in which service objects are put under a service key, each
// for a list of interface ids, so that a locator can hand them out.
//
// RegisterService refuses a key that is registered already (0x80000067); UnregisterService
// removes every interface of the key (0) or answers 1 ("False") when it had none.

#pragma once

#include "oru/iobject.h"
#include "oru/iservice_locator.h"
#include "oru/types/vector.h"

namespace oru {

struct IServiceRegistry : IObject {
  static constexpr iid_t kIid = 0x8e3f07a2;

  [[nodiscard]] virtual ResultCode RegisterService(service_key_t key,
                                                   const types::vector_t<iid_t>& iids,
                                                   IObject* object) = 0;
  [[nodiscard]] virtual ResultCode UnregisterService(service_key_t key) = 0;

 protected:
  ~IServiceRegistry() = default;
};

}  // namespace oru
