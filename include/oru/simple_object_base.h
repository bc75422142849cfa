// simple_object_base.h - oru::SimpleObjectBase, the base of counted objects that the library
// creates for itself on the general heap.
//
//   class PrefixTracer : public oru::SimpleObjectBase<oru::NoServiceStrategy, oru::ITracer> {...};
//   oru::objptr_t<PrefixTracer> tracer(new PrefixTracer(inner, "ulm\t"));  // count 0 -> 1
//
// SimpleObjectBase<Strategy, I1, ..., I5> derives from its strategy (through oru::ObjectRootEx)
// and from one to five interfaces. The strategy is built first, so a StoreServiceStrategy whose
// locator lacks an allocator or a tracer throws before the object is counted; then the object
// counts itself in LiveObjectCounter with its reference count at 0. The creator's first AddRef
// makes it 1; the Release that brings it back to 0 deletes the object: the class's members go,
// the count is lowered, then the strategy's references are released.
//
// QueryInterface answers id 0 and I1 with the I1 part, I2 to I5 with their parts, each with one
// reference; any other id gives 0x80000001 and leaves *out as it was. A class that answers more
// overrides QueryInterfaceImpl and falls back to the base's.
//
// Thread safety: AddRef, Release and QueryInterface take no lock and may be called on any thread.

#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "oru/interface_list.h"
#include "oru/live_object_counter.h"
#include "oru/service_strategy.h"

namespace oru {
namespace detail {

struct ObjectBaseTag {};

template <class... Is>
struct ObjectBaseInterfaces : Is... {
 protected:
  ~ObjectBaseInterfaces() = default;
};

template <class Strategy, class... Is>
class ObjectBaseImpl : public ObjectRootEx<Strategy>, public ObjectBaseInterfaces<Is...> {
 public:
  template <class... Args>
  explicit ObjectBaseImpl(Args&&... args) : ObjectRootEx<Strategy>(std::forward<Args>(args)...) {}

 protected:
  ~ObjectBaseImpl() = default;
};

}  // namespace detail

template <class Strategy, class... Is>
class SimpleObjectBase : public detail::ObjectBaseImpl<Strategy, Is...>,
                         public detail::ObjectBaseTag,
                         public detail::ObjectModuleAutoLock {
  static_assert(sizeof...(Is) >= 1 && sizeof...(Is) <= 5, "one to five interfaces");

 public:
  // The arguments go to the strategy (a locator for StoreServiceStrategy).
  template <class... Args>
  explicit SimpleObjectBase(Args&&... args)
      : detail::ObjectBaseImpl<Strategy, Is...>(std::forward<Args>(args)...) {}
  SimpleObjectBase(const SimpleObjectBase&) = delete;
  SimpleObjectBase& operator=(const SimpleObjectBase&) = delete;

  uint32_t AddRef() noexcept override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

  uint32_t Release() noexcept override {
    const uint32_t count = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) delete this;
    return count;
  }

  ResultCode QueryInterface(iid_t iid, void** out) noexcept override {
    if (!out) return kResultInvalidArgument;
    return QueryInterfaceImpl(iid, out);
  }

  virtual ~SimpleObjectBase() = default;

  // The interface cast behind QueryInterface; out is not null.
  virtual ResultCode QueryInterfaceImpl(iid_t iid, void** out) noexcept {
    void* found = Interfaces<Is...>::Find(this, iid);
    if (!found) return kResultInterfaceNotSupported;
    *out = found;
    AddRef();
    return 0;
  }

 private:
  std::atomic<uint32_t> refs_{0};
};

}  // namespace oru
