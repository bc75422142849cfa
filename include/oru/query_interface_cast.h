// query_interface_cast.h - the typed interface cast that throws when the object refuses it.
//
// query_interface_cast<I>(source) asks the source for I and returns a counted reference; a null
// source gives a null result without any call; a refusal throws oru::BadQueryInterfaceException
// with the failing code. The form with a target holder releases the target first.
// Stateless: any thread.

#pragma once

#include "oru/exceptions.h"
#include "oru/objptr.h"

namespace oru {

namespace detail {
inline constexpr char kQueryInterfaceCastSource[] = "oru\\rtl\\query_interface_cast";
inline constexpr int32_t kQueryInterfaceCastLine = 42;
}  // namespace detail

template <class I, class S>
void query_interface_cast(S* source, objptr_t<I>& target) {
  target.reset();
  if (source == nullptr) return;
  const ResultCode result = source->QueryInterface(I::kIid, target.put_void());
  if (Failed(result)) {
    target.reset();
    throw BadQueryInterfaceException(detail::kQueryInterfaceCastSource,
                                     detail::kQueryInterfaceCastLine, u"oru::query_interface_cast",
                                     result);
  }
}

template <class I, class S>
void query_interface_cast(const objptr_t<S>& source, objptr_t<I>& target) {
  query_interface_cast(source.get(), target);
}

template <class I, class S>
[[nodiscard]] objptr_t<I> query_interface_cast(S* source) {
  objptr_t<I> target;
  query_interface_cast(source, target);
  return target;
}

template <class I, class S>
[[nodiscard]] objptr_t<I> query_interface_cast(const objptr_t<S>& source) {
  return query_interface_cast<I>(source.get());
}

}  // namespace oru
