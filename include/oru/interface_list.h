// interface_list.h - the interface cast shared by the object templates.
//
// A class lists the interfaces that its QueryInterface answers, first one first:
//
//   class Environment : public IEnvironmentConstruct, public IEnvironment,
//                       public oru::ObjectRootEx<oru::StoreServiceStrategy> {
//    public:
//     using Interfaces = oru::Interfaces<IEnvironmentConstruct, IEnvironment>;
//     ...
//   };
//
// Interface id 0 and the first interface's id give the first interface part; each further id its
// own part. An interface that declares no kIid of its own inherits IObject's 0 and so is reached
// through id 0 alone. The cast takes no reference: the caller adds one.

#pragma once

#include <concepts>
#include <type_traits>

#include "oru/iobject.h"
#include "oru/result.h"

namespace oru {

template <class First, class... Rest>
struct Interfaces {
  using Default = First;
  static constexpr unsigned kCount = 1 + sizeof...(Rest);

  // The interface part of `self` that answers iid, or null. Self derives from every interface.
  template <class Self>
  static void* Find(Self* self, iid_t iid) noexcept {
    if (iid == 0 || iid == First::kIid) return static_cast<First*>(self);
    void* found = nullptr;
    (void)((iid == Rest::kIid ? (found = static_cast<Rest*>(self), true) : false) || ...);
    return found;
  }
};

namespace detail {

template <class T>
concept HasInterfaceList = requires {
  typename T::Interfaces;
};

// A class with a final construction step declares a public `ResultCode FinalConstruct()`; the
// creation functions run it on the complete object.
template <class T>
concept HasFinalConstruct = requires(T& t) {
  { t.FinalConstruct() } -> std::convertible_to<ResultCode>;
};

}  // namespace detail
}  // namespace oru
