// service_locator_proxy.cpp - the proxy's own answers and the forwarding to its target.

#include "ulmgr/src/service_locator_proxy.h"

#include "oru/objclient.h"
#include "oru/result.h"

namespace tarvik::helpers {

// Serves a service's interface requests from two cached references or from the target behind the
// proxy. The constructor fills the cache, which GetInterface consults before the target.
// QueryInterface hands out the proxy itself with a reference added, and the last Release deletes
// it.
ServiceLocatorProxy::ServiceLocatorProxy(oru::IServiceLocator* target) : ObjectProxyBase(target) {
  oru::GetInterface(target, allocator_);
  oru::GetInterface(target, tracer_);
}

uint32_t ServiceLocatorProxy::AddRef() noexcept {
  return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t ServiceLocatorProxy::Release() noexcept {
  // The acquire-release order makes every other holder's earlier writes visible to the thread that
  // deletes. The count is kept in a local because the member is gone after that.
  const uint32_t count = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count == 0) delete this;
  return count;
}

oru::ResultCode ServiceLocatorProxy::QueryInterface(oru::iid_t iid, void** out) noexcept {
  if (!out) return oru::kResultInvalidArgument;
  if (iid != 0 && iid != oru::IServiceLocator::kIid) return oru::kResultInterfaceNotSupported;
  AddRef();
  *out = static_cast<oru::IServiceLocator*>(this);
  return oru::kResultNoError;
}

oru::ResultCode ServiceLocatorProxy::GetInterface(oru::iid_t iid, oru::service_key_t key,
                                                  void** out) {
  if (!out) return oru::kResultInvalidArgument;
  if (key == 0 && iid == oru::IAllocator::kIid && allocator_) {
    allocator_->AddRef();
    *out = allocator_.get();
    return oru::kResultNoError;
  }
  if (key == 0 && iid == oru::ITracer::kIid && tracer_) {
    tracer_->AddRef();
    *out = tracer_.get();
    return oru::kResultNoError;
  }
  // This reference keeps the target alive through the call, even if another thread clears it
  // meanwhile.
  const oru::objptr_t<oru::IServiceLocator> target = GetTarget();
  if (!target) return oru::kResultInvalidState;
  return target->GetInterface(iid, key, out);
}

}  // namespace tarvik::helpers
