// updater_support.h - small pieces that the files of the update run share: an interface query
// that answers null for "not offered" and the run's source position for its throws.
//
// Stateless: any thread.

#pragma once

#include <cstdint>
#include <utility>

#include "oru/exception.h"
#include "oru/iobject.h"
#include "oru/objptr.h"
#include "oru/result.h"

namespace ulm::detail::update {

inline constexpr char kSource[] = "updater";

template <class E>
[[noreturn]] void Throw(E error, int32_t line) {
  oru::detail::ThrowAt(std::move(error), kSource, line);
}

// The object's interface I, referenced, or null when it does not offer it (or has no object).
template <class I>
oru::objptr_t<I> QueryOf(oru::IObject* object) {
  oru::objptr_t<I> out;
  if (!object || oru::Failed(object->QueryInterface(I::kIid, out.put_void()))) out.reset();
  return out;
}

}  // namespace ulm::detail::update
