// iservice_config.h - tarvik::config::IServiceConfig, the configured services: which offer an
// interface, how each is described, and services added or removed at run time.
//
// GetAvailableServices replaces the vector's content by the keys of the services that offer the
// interface id (0: every service, in ascending key order). GetServiceInfo describes one service.
// RegisterServiceInfo adds a service for a class id that is known already (0x80010105 for a
// taken key); UnregisterServiceInfo removes one, which goes when its last holder lets it go.
// An unknown key answers 0x8000004c.
// Thread safety: any thread; answers describe the configuration current at the call.

#pragma once

#include <cstdint>

#include "oru/iobject.h"
#include "oru/iservice_locator.h"
#include "oru/types/vector.h"
#include "tarvik/config/service_info.h"

namespace tarvik::config {

struct IServiceConfig : oru::IObject {
  static constexpr oru::iid_t kIid = 0x76ef978d;

  [[nodiscard]] virtual oru::ResultCode GetAvailableServices(
      oru::iid_t iid, oru::types::vector_t<uint32_t>* out) = 0;
  [[nodiscard]] virtual oru::ResultCode GetServiceInfo(oru::service_key_t key,
                                                       ServiceInfo* out) = 0;
  [[nodiscard]] virtual oru::ResultCode RegisterServiceInfo(const ServiceInfo& info) = 0;
  [[nodiscard]] virtual oru::ResultCode UnregisterServiceInfo(oru::service_key_t key) = 0;

 protected:
  ~IServiceConfig() = default;
};

}  // namespace tarvik::config
