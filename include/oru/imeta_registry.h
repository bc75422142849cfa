// imeta_registry.h - the host's registry of meta objects, and the descriptor source that it
// keeps.
//
// Modules that define serializable structures offer meta objects; the loader adds them to the
// registry (Add) and takes them out again (Remove). A meta object of this registry answers
// IDescriptorSource: the descriptors of the structures its module defines. Adding an object
// that is already there answers 0x8000004d, removing one that is not 0x8000004c. The registry
// keeps one reference to each meta object while it holds it.
// Thread safety: every member may be called from any thread.

#pragma once

#include <cstdint>

#include "oru/iobject.h"
#include "oru/ser_descriptor.h"

namespace oru {

struct IMetaRegistry : IObject {
  static constexpr iid_t kIid = 0x9f0effd8;

  [[nodiscard]] virtual ResultCode Add(IObject* meta_object) = 0;
  [[nodiscard]] virtual ResultCode Remove(IObject* meta_object) = 0;

 protected:
  ~IMetaRegistry() = default;
};

// The descriptors of one module's structures; they stay valid while the module is loaded.
struct IDescriptorSource : IObject {
  static constexpr iid_t kIid = 0xa53230cb;

  // 0 and the descriptor of the serid, or 0x8000004c when this source does not know it.
  [[nodiscard]] virtual ResultCode GetDescriptor(uint32_t serid, const SerObjDescriptor** out) = 0;

 protected:
  ~IDescriptorSource() = default;
};

}  // namespace oru
