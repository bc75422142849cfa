// igarbage_collector.h - collection of the service instances that nobody uses any more.
//
// IGarbageCollector::FreeUnusedServices frees every unpinned singleton instance that only the
// service manager holds and that has been idle for its timeout, and the instances retired by
// updates; it answers 0, or 0x8000006a once the service manager has shut down.
// IIssue167614AwareGarbageCollector::FreeUnusedServicesAggressive does the same without the
// timeouts and without regard to shutdown; it answers 0.
// Thread safety: any thread; collections may run side by side. Code that runs inside a
// collection (a service's destructor) must not start another collection of the same manager.

#pragma once

#include "oru/iobject.h"

namespace tarvik::service_manager {

struct IGarbageCollector : oru::IObject {
  static constexpr oru::iid_t kIid = 0x63e0fa6d;

  [[nodiscard]] virtual oru::ResultCode FreeUnusedServices() = 0;

 protected:
  ~IGarbageCollector() = default;
};

struct IIssue167614AwareGarbageCollector : oru::IObject {
  static constexpr oru::iid_t kIid = 0x95b3ff68;

  [[nodiscard]] virtual oru::ResultCode FreeUnusedServicesAggressive() = 0;

 protected:
  ~IIssue167614AwareGarbageCollector() = default;
};

}  // namespace tarvik::service_manager
