// object.h - oru::Object, the final class of every object that a factory or creation function
// makes, and its two factory strategies.
//
// Object<T, Factory> derives from detail::ObjectModuleAutoLock (the object is counted in
// LiveObjectCounter while it exists) and from T, which derives from its interfaces, lists them
// as T::Interfaces (interface_list.h) and holds its services through oru::ObjectRootEx. Object
// adds the reference count (1 at creation: the creator's reference) and implements AddRef,
// Release and QueryInterface for every interface of T. A failed QueryInterface stores null.
//
//   LocatorObjectFactory  memory from the creating locator's IAllocator, freed through the
//                         allocator that T keeps (T::GetAllocator of its strategy); T is built
//                         with the locator.
//   SimpleObjectFactory   memory from the general heap; T is built with the locator when one of
//                         its public constructors takes one, else with nothing.
//
// Creation runs T's public `ResultCode FinalConstruct()` when T has one. Creation functions never
// throw: every failure is a result code with *out null.
//
// Operations that only a derived class implements stay pure; reaching one while a base part is
// being built or destroyed ends in the language's pure-call handler (a programming error whose
// result code would be 0x800000C2; no caller ever sees it returned).
//
// Thread safety: AddRef, Release and QueryInterface take no lock and may be called on any thread;
// the Release that brings the count to 0 destroys the object on its own thread.

#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "oru/iallocator.h"
#include "oru/interface_list.h"
#include "oru/iservice_locator.h"
#include "oru/live_object_counter.h"
#include "oru/object_construction.h"
#include "oru/objptr.h"
#include "oru/result.h"
#include "oru/std_errors.h"

namespace oru {

struct LocatorObjectFactory;
struct SimpleObjectFactory;

template <class T, class Factory>
class Object final : public detail::ObjectModuleAutoLock, public T {
  static_assert(detail::HasInterfaceList<T>, "T must list its interfaces as T::Interfaces");

 public:
  using T::T;

  uint32_t AddRef() noexcept final { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

  uint32_t Release() noexcept final {
    const uint32_t count = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) Factory::Destroy(this);
    return count;
  }

  ResultCode QueryInterface(iid_t iid, void** out) noexcept final {
    if (!out) return kResultInvalidArgument;
    *out = T::Interfaces::Find(static_cast<T*>(this), iid);
    if (!*out) return kResultInterfaceNotSupported;
    AddRef();
    return 0;
  }

 private:
  std::atomic<uint32_t> refs_{1};
};

namespace detail {

// Builds Obj in `memory`: with the locator when T takes one, else with nothing.
template <class Obj>
Obj* ConstructObject(void* memory, IServiceLocator* locator) {
  if constexpr (std::is_constructible_v<Obj, IServiceLocator*>) {
    return ::new (memory) Obj(locator);
  } else {
    return ::new (memory) Obj();
  }
}

// Runs the final construction step of the new object in *out, which holds the creation
// reference. On failure the object is traced, released (destroyed) and *out set to null.
template <class Obj>
[[nodiscard]] ResultCode FinishConstruction(Obj** out, IServiceLocator* locator) noexcept {
  if constexpr (HasFinalConstruct<Obj>) {
    Obj* object = *out;
    ResultCode code = 0;
    bool thrown = false;
    try {
      code = object->FinalConstruct();
    } catch (...) {
      code = HandleObjectConstructionException(locator);
      thrown = true;
    }
    if (!thrown && Succeeded(code)) return 0;
    if (!thrown) TraceFinalConstructFailure(locator, code);
    *out = nullptr;
    object->Release();
    return code;
  } else {
    (void)out;
    (void)locator;
    return 0;
  }
}

}  // namespace detail

struct LocatorObjectFactory {
  // A new object with one reference in *out, or null and the code: the locator's own code when
  // it gives no allocator, the code of the construction exception, or FinalConstruct's failure.
  template <class T>
  [[nodiscard]] static ResultCode CreateObject(Object<T, LocatorObjectFactory>** out,
                                               IServiceLocator* locator) noexcept {
    using Obj = Object<T, LocatorObjectFactory>;
    static_assert(sizeof(Obj) <= UINT32_MAX);
    if (!out) return kResultInvalidArgument;
    *out = nullptr;
    if (!locator) return kResultInvalidArgument;
    objptr_t<IAllocator> allocator;
    const ResultCode asked = locator->GetInterface(IAllocator::kIid, 0, allocator.put_void());
    if (Failed(asked)) return asked;
    if (!allocator) return kResultInterfaceNotSupported;
    Obj* object = nullptr;
    try {
      void* memory = allocator->Alloc(static_cast<uint32_t>(sizeof(Obj)));
      if (!memory) ThrowBadAlloc();
      try {
        object = detail::ConstructObject<Obj>(memory, locator);
      } catch (...) {
        allocator->Free(memory);
        throw;
      }
      try {
        // A strategy that asks for its allocator on first use asks now, so that the last
        // Release finds it kept and cannot fail.
        (void)object->GetAllocator();
      } catch (...) {
        object->~Obj();
        allocator->Free(memory);
        throw;
      }
    } catch (...) {
      return detail::HandleObjectConstructionException(locator);
    }
    *out = object;
    return detail::FinishConstruction(out, locator);
  }

  // CreateObject, then the interface iid of the new object into *out; the creation reference is
  // dropped, so an unsupported iid destroys the object again (0x80000001, *out null).
  template <class T>
  [[nodiscard]] static ResultCode CreateInstance(IServiceLocator* locator, iid_t iid,
                                                 void** out) noexcept {
    if (!out) return kResultInvalidArgument;
    *out = nullptr;
    Object<T, LocatorObjectFactory>* object = nullptr;
    const ResultCode created = CreateObject<T>(&object, locator);
    if (Failed(created)) return created;
    const ResultCode cast = object->QueryInterface(iid, out);
    object->Release();
    return cast;
  }

  template <class T, class I>
  [[nodiscard]] static ResultCode CreateInstance(IServiceLocator* locator, I** out) noexcept {
    return CreateInstance<T>(locator, I::kIid, reinterpret_cast<void**>(out));
  }

  // The last Release: T goes first (its strategy releases its own references), then the count,
  // then the memory, through an extra reference to the allocator that T kept (since creation, so
  // asking for it cannot throw here).
  template <class Obj>
  static void Destroy(Obj* object) noexcept {
    IAllocator* allocator = object->GetAllocator();
    allocator->AddRef();
    object->~Obj();
    allocator->Free(static_cast<void*>(object));
    allocator->Release();
  }
};

struct SimpleObjectFactory {
  // A new object with one reference in *out, or null and the code. The locator may be null; it
  // is passed to T when T takes one and serves the tracing of a construction exception.
  template <class T>
  [[nodiscard]] static ResultCode CreateObject(Object<T, SimpleObjectFactory>** out,
                                               IServiceLocator* locator = nullptr) noexcept {
    using Obj = Object<T, SimpleObjectFactory>;
    if (!out) return kResultInvalidArgument;
    *out = nullptr;
    Obj* object = nullptr;
    try {
      void* memory = ::operator new(sizeof(Obj), std::nothrow);
      if (!memory) ThrowBadAlloc();
      try {
        object = detail::ConstructObject<Obj>(memory, locator);
      } catch (...) {
        ::operator delete(memory);
        throw;
      }
    } catch (...) {
      return detail::HandleObjectConstructionException(locator);
    }
    *out = object;
    return detail::FinishConstruction(out, locator);
  }

  template <class Obj>
  static void Destroy(Obj* object) noexcept {
    object->~Obj();
    ::operator delete(static_cast<void*>(object));
  }
};

}  // namespace oru
