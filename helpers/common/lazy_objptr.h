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
#include "oru/sync/scoped_critical_section.h"
#include "platform/critical_section.h"
#include "platform/thread_annotations.h"

namespace tarvik::helpers {

namespace detail {
inline constexpr char kLazyObjptrSource[] = "helpers/common/lazy_objptr";
inline constexpr int32_t kAcquireLine = 28;
}  // namespace detail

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
    T* object = nullptr;
    oru::ResultCode code;
    {
      oru::ScopedCriticalSection lock(cs_);
      code = ResolveUnlocked(&object, &resolved_with);
    }
    if (oru::Failed(code)) {
      if (object) object->Release();
      return code;
    }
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
    if (oru::Failed(code)) {
      InterfaceError error(u"Acquire() failed", T::kIid, code);
      error.SetLocation(detail::kLazyObjptrSource, detail::kAcquireLine);
      throw error;
    }
    return object;
  }

  // Moves the object out (the caller owns that reference) and leaves the holder empty.
  [[nodiscard]] oru::objptr_t<T> Detach() noexcept {
    oru::objptr_t<oru::IServiceLocator> unused;  // released after the lock is left
    T* object = nullptr;
    {
      oru::ScopedCriticalSection lock(cs_);
      object = object_.exchange(nullptr, std::memory_order_acq_rel);
      unused = std::move(locator_);
    }
    return oru::objptr_t<T>::attach(object);
  }

 private:
  // The object in *object: the one resolved already (no reference of its own), or a new one
  // from the locator (its reference is the holder's once published, the caller's to release on
  // a failure); the locator moves to *resolved_with once the object is published.
  oru::ResultCode ResolveUnlocked(T** object,
                                  oru::objptr_t<oru::IServiceLocator>* resolved_with) noexcept
      ORU_REQUIRES(cs_) {
    if (T* resolved = object_.load(std::memory_order_relaxed)) {
      *object = resolved;
      return oru::kResultNoError;
    }
    if (!locator_) return oru::kResultInvalidState;
    oru::ResultCode code = locator_->GetInterface(T::kIid, 0, reinterpret_cast<void**>(object));
    if (oru::Succeeded(code) && !*object) code = oru::kResultUnexpected;
    if (oru::Failed(code)) return code;
    object_.store(*object, std::memory_order_release);
    *resolved_with = std::move(locator_);
    return code;
  }

  platform::CriticalSection cs_;
  std::atomic<T*> object_{nullptr};  // published once under cs_, read without it
  oru::objptr_t<oru::IServiceLocator> locator_ ORU_GUARDED_BY(cs_);  // released once resolved
};

}  // namespace tarvik::helpers
