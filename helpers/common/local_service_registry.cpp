// local_service_registry.cpp - the one request that the local registry refuses.

#include "helpers/common/local_service_registry.h"

#include "oru/result.h"

namespace tarvik::facade::base_services {

oru::ResultCode LocalServiceRegistry::GetInterface(oru::iid_t iid, oru::service_key_t key,
                                                   void** out) {
  if (iid == oru::IServiceRegistry::kIid && key == 0) return oru::kResultInterfaceNotSupported;
  return ServiceRegistry::GetInterface(iid, key, out);
}

}  // namespace tarvik::facade::base_services
