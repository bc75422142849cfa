// memory_io.cpp - the memory stream over a caller's byte vector.

#include "oru/memory_io.h"

#include <new>

namespace oru::detail {

ResultCode MemoryIOExceptionCode() noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return kResultOutOfMemory;
  } catch (...) {
    return kResultUnknownException;
  }
}

ResultCode CreateMemoryIO(ByteVector* bytes, IIO** out) noexcept {
  MemoryIO<MemoryIOStorage>::Self* object = nullptr;
  const ResultCode created = MemoryIO<MemoryIOStorage>::Create(bytes, &object);
  if (Failed(created)) return created;
  *out = object;
  return 0;
}

}  // namespace oru::detail
