// object_proxy_base.h - ObjectProxyBase<I>, the base of an object that stands in for another
// object of interface I and can be cut off from it.
//
// The proxy keeps its target referenced until ClearTarget; afterwards GetTarget gives none and
// the proxy answers as its derived class says (the service locator proxy: 0x8000006a). A caller
// takes the target with a reference and calls it after the lock is left, so a target is never
// called under the proxy's lock, and ClearTarget releases it after leaving the lock.
// Thread safety: every member may be called from any thread; lock_ guards target_ (a leaf).
// Ownership: the derived class is the counted object; the proxy holds one reference to its
// target.

#pragma once

#include <utility>

#include "oru/objptr.h"
#include "oru/sync/scoped_critical_section.h"
#include "platform/critical_section.h"
#include "platform/thread_annotations.h"

namespace tarvik::helpers {

template <class I>
class ObjectProxyBase : public I {
 public:
  ObjectProxyBase(const ObjectProxyBase&) = delete;
  ObjectProxyBase& operator=(const ObjectProxyBase&) = delete;

  // The target with a reference, or none once cleared.
  [[nodiscard]] oru::objptr_t<I> GetTarget() ORU_EXCLUDES(lock_) {
    oru::ScopedCriticalSection lock(lock_);
    return target_;
  }

  // Cuts the proxy off; the target is released after the lock is left.
  void ClearTarget() noexcept ORU_EXCLUDES(lock_) {
    oru::objptr_t<I> released;
    {
      oru::ScopedCriticalSection lock(lock_);
      released = std::move(target_);
    }
  }

 protected:
  explicit ObjectProxyBase(I* target) noexcept : target_(target) {}
  ~ObjectProxyBase() = default;

 private:
  platform::CriticalSection lock_;
  oru::objptr_t<I> target_ ORU_GUARDED_BY(lock_);
};

}  // namespace tarvik::helpers
