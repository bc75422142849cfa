// lazy_objptr.h - lazy_objptr<T>, an interface pointer resolved through a locator on first use.
//
// The holder keeps the locator until the first successful resolution, then only the object:
// unresolved (locator held) -> resolved (object held, locator released) -> detached (empty).
// A failed resolution keeps the locator, so a later call asks again. The locator is asked under
// the critical section, so that it succeeds at most once however many threads race for the
// first use; once resolved, the object is read without the lock (acquire, matching the release
// that publishes it) and stays until Detach. Owners detach only when they shut down; a detached
// holder answers 0x8000006a (invalid state) and resolves nothing.
//
// Thread safety: every member may be called from any thread. cs_ guards the locator and the
// resolution; the object pointer is atomic.
// Ownership: the holder keeps one reference to the locator (until resolved) and one to the
// object (until detached or destroyed). T names its interface id as T::kIid.

#pragma once

#include <atomic>
#include <utility>

#include "helpers/common/exception.h"
#include "oru/iservice_locator.h"
#include "oru/objptr.h"
#include "oru/result.h"
#include "platform/critical_section.h"

namespace tarvik::helpers {

template <class T>
class lazy_objptr {
 public:
  explicit lazy_objptr(oru::IServiceLocator* locator) noexcept : locator_(locator) {}
  lazy_objptr(const lazy_objptr&) = delete;
  lazy_objptr& operator=(const lazy_objptr&) = delete;
  ~lazy_objptr() {
    locator_.reset();
    if (T* object = object_.exchange(nullptr, std::memory_order_acquire)) object->Release();
  }

  // 0 (or the locator's success code) with the object in out; otherwise the failure code and
  // out as it was.
  [[nodiscard]] oru::ResultCode TryAcquire(oru::objptr_t<T>& out) noexcept {
    if (T* object = object_.load(std::memory_order_acquire)) {
      out = oru::objptr_t<T>(object);
      return oru::kResultNoError;
    }
    oru::objptr_t<oru::IServiceLocator> resolved_with;  // released after the lock is left
    cs_.Enter();
    if (T* object = object_.load(std::memory_order_relaxed)) {
      cs_.Leave();
      out = oru::objptr_t<T>(object);
      return oru::kResultNoError;
    }
    if (!locator_) {
      cs_.Leave();
      return oru::kResultInvalidState;
    }
    T* object = nullptr;
    oru::ResultCode code = locator_->GetInterface(T::kIid, 0, reinterpret_cast<void**>(&object));
    if (oru::Succeeded(code) && !object) code = oru::kResultUnexpected;
    if (oru::Failed(code)) {
      cs_.Leave();
      if (object) object->Release();
      return code;
    }
    object_.store(object, std::memory_order_release);
    resolved_with = std::move(locator_);
    cs_.Leave();
    out = oru::objptr_t<T>(object);
    return code;
  }

  // The object with a reference, or an empty pointer.
  [[nodiscard]] oru::objptr_t<T> Get() noexcept {
    oru::objptr_t<T> object;
    (void)TryAcquire(object);
    return object;
  }

  // The object with a reference; throws InterfaceError "Acquire() failed" with the locator's
  // code and T's interface id.
  [[nodiscard]] oru::objptr_t<T> Acquire() {
    oru::objptr_t<T> object;
    const oru::ResultCode code = TryAcquire(object);
    if (oru::Failed(code)) ORU_THROW(InterfaceError(u"Acquire() failed", T::kIid, code));
    return object;
  }

  // Moves the object out (the caller owns that reference) and leaves the holder empty.
  [[nodiscard]] oru::objptr_t<T> Detach() noexcept {
    oru::objptr_t<oru::IServiceLocator> unused;  // released after the lock is left
    cs_.Enter();
    T* object = object_.exchange(nullptr, std::memory_order_acq_rel);
    unused = std::move(locator_);
    cs_.Leave();
    return oru::objptr_t<T>::attach(object);
  }

 private:
  platform::CriticalSection cs_;
  std::atomic<T*> object_{nullptr};              // published once under cs_, read without it
  oru::objptr_t<oru::IServiceLocator> locator_;  // guarded by cs_; released once resolved
};

}  // namespace tarvik::helpers
