// iserializer.h - the host's serializer: described objects into storage nodes and back.
//
// Serialize writes the object's fields into the node by its descriptor. Deserialize reads the
// node into the holder's object when `existing` is 1; with 0 (an empty holder) it creates the
// object of the stored type and fills the holder's three fields, the allocator being the
// serializer's own. A failure may hand out an error object that describes it; the caller
// releases it. Any thread may call the serializer; the node belongs to the caller's thread.

#pragma once

#include <cstdint>

#include "oru/anydescrptr.h"
#include "oru/iobject.h"
#include "oru/types/basic_string.h"

namespace oru {

struct IStorage;

// What a failed serialization hands out; it is never asked for by interface id.
struct ISerializationError : IObject {
  [[nodiscard]] virtual ResultCode GetResultCode() = 0;
  // The text of the failure.
  [[nodiscard]] virtual ResultCode GetDescription(types::wstring_t* text) = 0;

 protected:
  ~ISerializationError() = default;
};

struct ISerializer : IObject {
  static constexpr iid_t kIid = 0x7cc64bff;

  [[nodiscard]] virtual ResultCode Serialize(const anydescrptr_t& object, IStorage* storage,
                                             uint32_t options, ISerializationError** error) = 0;
  [[nodiscard]] virtual ResultCode Deserialize(anydescrptr_holder_t<>* holder, IStorage* storage,
                                               uint32_t existing, ISerializationError** error) = 0;

 protected:
  ~ISerializer() = default;
};

}  // namespace oru
