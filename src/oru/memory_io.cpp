// memory_io.cpp - the memory stream over a caller's byte vector.

#include "oru/memory_io.h"

namespace oru::detail {

ResultCode CreateMemoryIO(ByteVector* bytes, IIO** out) noexcept {
  MemoryIO<MemoryIOStorage>::Self* object = nullptr;
  const ResultCode created = MemoryIO<MemoryIOStorage>::Create(bytes, &object);
  if (Failed(created)) return created;
  *out = object;
  return 0;
}

}  // namespace oru::detail
