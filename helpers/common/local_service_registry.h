// local_service_registry.h - the facade loader's local service registry.
//
// An oru::ServiceRegistry that does not hand itself out as a registry through its locator:
// GetInterface(IServiceRegistry, key 0) answers 0x80000001 and leaves *out as it was, so a
// service that only has the locator cannot change the registry. QueryInterface still gives
// both parts. Built as oru::Object<LocalServiceRegistry, oru::SimpleObjectFactory>, with no
// constructor argument. Thread safety and ownership as oru::ServiceRegistry.

#pragma once

#include "oru/service_registry.h"

namespace tarvik::facade::base_services {

class LocalServiceRegistry : public oru::ServiceRegistry {
 public:
  oru::ResultCode GetInterface(oru::iid_t iid, oru::service_key_t key, void** out) override;

 protected:
  ~LocalServiceRegistry() = default;
};

}  // namespace tarvik::facade::base_services
