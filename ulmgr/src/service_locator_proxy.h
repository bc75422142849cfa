// service_locator_proxy.h - tarvik::helpers::ServiceLocatorProxy, the locator that a service is
// handed: its personal locator behind a proxy that the service entry can cut off.
//
// The proxy answers oru::IAllocator and oru::ITracer under key 0 itself, with what it took from
// its target when it was made, so a service reaches its allocator and tracer even after the cut;
// everything else goes to the target, and once the target is cleared (the entry goes) to
// nothing: 0x8000006a. Exceptions of the target (the personal locator's NamedObjectError) pass
// through to the caller. QueryInterface answers id 0 and oru::IServiceLocator.
//
// Thread safety: every member may be called from any thread; the proxy base's lock guards the
// target, which is called after that lock is left. The allocator and the tracer are fixed at
// construction.
// Ownership: counted (count 0 until the creator's first AddRef), on the general heap; holds the
// target (until cleared), the allocator and the tracer.

#pragma once

#include <atomic>
#include <cstdint>

#include "helpers/common/memory_label.h"
#include "oru/iallocator.h"
#include "oru/iservice_locator.h"
#include "oru/itracer.h"
#include "oru/live_object_counter.h"
#include "oru/objptr.h"
#include "ulmgr/src/object_proxy_base.h"

namespace tarvik::helpers {

class ServiceLocatorProxy final : public MemoryLabel<0x515a534c>,  // 'QZSL'
                                  public ObjectProxyBase<oru::IServiceLocator>,
                                  private oru::detail::ObjectModuleAutoLock {
 public:
  // Takes the target's allocator and tracer; throws oru::SystemException "Can't get interface"
  // when it gives either not.
  explicit ServiceLocatorProxy(oru::IServiceLocator* target);
  ServiceLocatorProxy(const ServiceLocatorProxy&) = delete;
  ServiceLocatorProxy& operator=(const ServiceLocatorProxy&) = delete;

  uint32_t AddRef() noexcept override;
  uint32_t Release() noexcept override;
  oru::ResultCode QueryInterface(oru::iid_t iid, void** out) noexcept override;
  oru::ResultCode GetInterface(oru::iid_t iid, oru::service_key_t key, void** out) override;

 private:
  ~ServiceLocatorProxy() = default;

  std::atomic<uint32_t> refs_{0};
  oru::objptr_t<oru::IAllocator> allocator_;
  oru::objptr_t<oru::ITracer> tracer_;
};

}  // namespace tarvik::helpers
