// iobject.h - the contract of every interface: AddRef, Release, QueryInterface, in this order.
//
// Interfaces are abstract classes without a virtual destructor; slot order is declaration order
// and is a binary contract between modules, so slots are never reordered. Each interface names
// its id as the static member kIid; interface id 0 names an object's default interface.

#pragma once

#include <cstdint>

#include "oru/result_code.h"

namespace oru {

using iid_t = uint32_t;
using clsid_t = uint32_t;

struct IObject {
  static constexpr iid_t kIid = 0;

  // Raises the reference count by one; returns the new count.
  virtual uint32_t AddRef() = 0;
  // Lowers it by one; returns the new count. The object goes when the count reaches 0.
  virtual uint32_t Release() = 0;
  // 0 and a counted interface pointer, or 0x80000001 when the interface is not supported.
  [[nodiscard]] virtual ResultCode QueryInterface(iid_t iid, void** out) = 0;

 protected:
  ~IObject() = default;
};

}  // namespace oru
