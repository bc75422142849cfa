// iservice_handler.h - ulm::IServiceHandler, the per-service handler that the service manager
// asks instead of the service's factory.
//
// CreateService makes the instance of the service with the key (the second argument is always
// 0); ConfigureService gives a new instance its settings; OnUpdate tells that an update replaced
// the old instance by the new one. Each answers a result code; a failure fails the creation or
// the update. The handler is installed with IServiceManager::SetHandler and never queried for an
// interface id of its own.
// Thread safety: the service manager calls it under the service entry's lock (write lock for
// CreateService and ConfigureService, read lock for OnUpdate), so it must not change the
// handler of its own service from inside these calls.

#pragma once

#include <cstdint>

#include "oru/iobject.h"
#include "oru/iservice_locator.h"

namespace ulm {

struct IServiceHandler : oru::IObject {
  [[nodiscard]] virtual oru::ResultCode CreateService(oru::service_key_t key, uint32_t reserved,
                                                      oru::IObject** out) = 0;
  [[nodiscard]] virtual oru::ResultCode ConfigureService(oru::service_key_t key,
                                                         oru::IObject* instance) = 0;
  [[nodiscard]] virtual oru::ResultCode OnUpdate(oru::service_key_t key, oru::IObject* old_instance,
                                                 oru::IObject* new_instance) = 0;

 protected:
  ~IServiceHandler() = default;
};

}  // namespace ulm
