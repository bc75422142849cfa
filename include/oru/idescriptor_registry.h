// idescriptor_registry.h - the host's registry of serialization descriptors, by serid.
//
// The registry hands out the descriptors of every structure that the product's modules define.
// Descriptors are static data of the module that defines them and stay valid while it is
// loaded; the registry keeps no reference for the caller. Any thread may call it.

#pragma once

#include <cstdint>

#include "oru/iobject.h"
#include "oru/ser_descriptor.h"

namespace oru {

struct IDescriptorRegistry : IObject {
  static constexpr iid_t kIid = 0xfe7da4e6;

  // 0 and the descriptor of the serid, or a failure code (0x8000004c when it is unknown).
  [[nodiscard]] virtual ResultCode GetDescriptor(uint32_t serid, const SerObjDescriptor** out) = 0;

 protected:
  ~IDescriptorRegistry() = default;
};

}  // namespace oru
