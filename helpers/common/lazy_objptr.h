// lazy_objptr.h - lazy_objptr<T>, an interface pointer resolved through a locator on first use.
//
// The holder keeps the locator until the first successful resolution, then only the object:
// unresolved (locator held) -> resolved (object held, locator released) -> detached (empty).
// A failed resolution keeps the locator, so a later call asks again. The locator is asked under
// the critical section, so that it succeeds at most once however many threads race for the
// first use; once resolved, the object is read without the lock. Replace puts another object in
// (null empties the holder; the locator, while still held, then resolves again on the next
// use). Owners detach only when they shut down; a detached holder answers 0x8000006a (invalid
// state) and resolves nothing.
//
// Detach and Replace may run while other threads read: a lock-free reader announces itself in
// readers_ around its load and AddRef, and Detach and Replace release the object they took out
// only after the announced readers are gone, so no reader ever references a released object.
// While a writer waits, new readers take the critical section instead, so a steady stream of
// readers cannot keep the count above zero and starve the writer. Readers that miss take their
// reference under the critical section too.
//
// Thread safety: every member may be called from any thread, except that the holder must not
// be destroyed while another thread uses it. cs_ guards the locator and the resolution; the
// object pointer and the reader count are atomic.
// Ownership: the holder keeps one reference to the locator (until resolved) and one to the
// object (until detached, replaced or destroyed). T names its interface id as T::kIid.

#pragma once

#include <atomic>
#include <thread>
#include <utility>

#include "helpers/common/exception.h"
#include "oru/iservice_locator.h"
#include "oru/objptr.h"
#include "oru/result.h"
#include "oru/sync/scoped_critical_section.h"
#include "platform/critical_section.h"
#include "platform/thread_annotations.h"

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
    if (T* object = ReadReferenced()) {
      out = oru::objptr_t<T>::attach(object);
      return oru::kResultNoError;
    }
    oru::objptr_t<oru::IServiceLocator> resolved_with;  // released after the lock is left
    T* object = nullptr;
    oru::ResultCode code;
    {
      oru::ScopedCriticalSection lock(cs_);
      code = ResolveUnlocked(&object, &resolved_with);
    }
    if (oru::Failed(code)) return code;
    out = oru::objptr_t<T>::attach(object);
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
      oru::detail::ThrowAt(InterfaceError(u"Acquire() failed", T::kIid, code), kSource,
                           kAcquireLine);
    }
    return object;
  }

  // Moves the object out (the caller owns that reference) and leaves the holder empty.
  [[nodiscard]] oru::objptr_t<T> Detach() noexcept {
    oru::objptr_t<oru::IServiceLocator> unused;  // released after the lock is left
    T* object = nullptr;
    {
      oru::ScopedCriticalSection lock(cs_);
      object = object_.exchange(nullptr, std::memory_order_seq_cst);
      unused = std::move(locator_);
      WaitForReadersUnlocked();
    }
    return oru::objptr_t<T>::attach(object);
  }

  // Holds `object` (referenced) in place of the one held before, which is released; null
  // empties the holder.
  void Replace(T* object) noexcept {
    if (object) object->AddRef();
    T* old = nullptr;
    {
      oru::ScopedCriticalSection lock(cs_);
      old = object_.exchange(object, std::memory_order_seq_cst);
      WaitForReadersUnlocked();
    }
    if (old) old->Release();
  }

 private:
  static constexpr char kSource[] = "helpers/common/lazy_objptr";
  static constexpr int32_t kAcquireLine = 28;

  // The published object with a new reference, or null; takes no lock. The announcement in
  // readers_ comes before the load (both sequentially consistent), so a Detach or Replace that
  // took the object out after this load sees the reader and waits for its AddRef. Null while a
  // writer waits, which sends the caller to the critical section.
  T* ReadReferenced() noexcept {
    if (writer_waiting_.load(std::memory_order_seq_cst)) return nullptr;
    readers_.fetch_add(1, std::memory_order_seq_cst);
    if (writer_waiting_.load(std::memory_order_seq_cst)) {
      readers_.fetch_sub(1, std::memory_order_release);
      return nullptr;
    }
    T* object = object_.load(std::memory_order_seq_cst);
    if (object) object->AddRef();
    readers_.fetch_sub(1, std::memory_order_release);
    return object;
  }

  // Returns once no lock-free reader is between its load and its AddRef. Each is there for a
  // few instructions only, and no new one enters while writer_waiting_ is set.
  void WaitForReadersUnlocked() noexcept ORU_REQUIRES(cs_) {
    writer_waiting_.store(true, std::memory_order_seq_cst);
    while (readers_.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
    writer_waiting_.store(false, std::memory_order_seq_cst);
  }

  // The object in *object with a new reference for the caller: the one published already, or a
  // new one from the locator (published first, so the holder keeps the locator's reference);
  // the locator moves to *resolved_with once the object is published.
  oru::ResultCode ResolveUnlocked(T** object,
                                  oru::objptr_t<oru::IServiceLocator>* resolved_with) noexcept
      ORU_REQUIRES(cs_) {
    if (T* resolved = object_.load(std::memory_order_relaxed)) {
      resolved->AddRef();
      *object = resolved;
      return oru::kResultNoError;
    }
    if (!locator_) return oru::kResultInvalidState;
    T* found = nullptr;
    oru::ResultCode code = locator_->GetInterface(T::kIid, 0, reinterpret_cast<void**>(&found));
    if (oru::Succeeded(code) && !found) code = oru::kResultUnexpected;
    if (oru::Failed(code)) {
      if (found) found->Release();
      return code;
    }
    object_.store(found, std::memory_order_release);
    *resolved_with = std::move(locator_);
    found->AddRef();
    *object = found;
    return code;
  }

  platform::CriticalSection cs_;
  std::atomic<T*> object_{nullptr};   // changed under cs_, read without it
  std::atomic<uint32_t> readers_{0};  // lock-free readers between their load and their AddRef
  std::atomic<bool> writer_waiting_{false};  // set under cs_ while a writer waits for readers_
  oru::objptr_t<oru::IServiceLocator> locator_ ORU_GUARDED_BY(cs_);  // released once resolved
};

}  // namespace tarvik::helpers
