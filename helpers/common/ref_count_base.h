// ref_count_base.h - tarvik::helpers::RefCountBase, an internal counted object.
//
// For objects that the library shares between its own parts and never hands across an
// interface: an interlocked reference count that starts at 0 (the creator's first AddRef makes
// it 1), the object counted in the module's LiveObjectCounter while it exists, and no interface
// cast. The Release that brings the count to 0 deletes the object, so it must come from `new`.
// Hold it in oru::objptr_t<Derived>.
//
// Thread safety: AddRef and Release take no lock and may be called on any thread.

#pragma once

#include <atomic>
#include <cstdint>

#include "oru/live_object_counter.h"

namespace tarvik {
namespace detail {

struct IRefCountBase {
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IRefCountBase() = default;
};

}  // namespace detail

namespace helpers {

class RefCountBase : public ::tarvik::detail::IRefCountBase,
                     private oru::detail::ObjectModuleAutoLock {
 public:
  RefCountBase() = default;
  RefCountBase(const RefCountBase&) = delete;
  RefCountBase& operator=(const RefCountBase&) = delete;

  uint32_t AddRef() noexcept override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

  uint32_t Release() noexcept override {
    const uint32_t count = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) delete this;
    return count;
  }

 protected:
  virtual ~RefCountBase() = default;

 private:
  std::atomic<uint32_t> refs_{0};
};

}  // namespace helpers
}  // namespace tarvik
