// auto_object.h - oru::AutoObject, an object of static or automatic storage that counts nothing.
//
// AutoObject<T> builds T with the given arguments and then runs T's public
// `ResultCode FinalConstruct()` when T has one; a failure throws oru::ResultCodeException
// "FinalConstruct returns error" with the step's code. AddRef and Release return 0 and change
// nothing, so a release never destroys it; it is not counted in LiveObjectCounter. QueryInterface
// answers T::Interfaces when T lists any (a failed cast stores null), else nothing (0x80000001,
// null). The static factories of the class registry are AutoObject<GenericObjectFactory<T>>.
//
// Thread safety: AddRef, Release and QueryInterface have no state and may be called on any
// thread; T's own members say what else may.

#pragma once

#include <cstdint>
#include <utility>

#include "oru/interface_list.h"
#include "oru/object_construction.h"

namespace oru {

template <class T>
class AutoObject final : public T {
 public:
  template <class... Args>
  explicit AutoObject(Args&&... args) : T(std::forward<Args>(args)...) {
    if constexpr (detail::HasFinalConstruct<T>) {
      const ResultCode code = T::FinalConstruct();
      if (Failed(code)) detail::ThrowFinalConstructError(code);
    }
  }

  uint32_t AddRef() noexcept { return 0; }
  uint32_t Release() noexcept { return 0; }

  ResultCode QueryInterface(iid_t iid, void** out) noexcept {
    if (!out) return kResultInvalidArgument;
    if constexpr (detail::HasInterfaceList<T>) {
      *out = T::Interfaces::Find(static_cast<T*>(this), iid);
    } else {
      (void)iid;
      *out = nullptr;
    }
    return *out ? 0 : kResultInterfaceNotSupported;
  }
};

}  // namespace oru
