// iallocator.h - the memory source that an object's service locator gives.
//
// Sizes are 32-bit: a caller must check a 64-bit size before it narrows it. Alloc answers null
// when there is no memory. The slot between Alloc and Free is never called by this library.

#pragma once

#include <cstdint>

#include "oru/iobject.h"

namespace oru {

struct IAllocator : IObject {
  static constexpr iid_t kIid = 0x9cca5603;

  virtual void* Alloc(uint32_t size) = 0;
  virtual void* Realloc(void* block, uint32_t size) = 0;
  virtual void Free(void* block) = 0;

 protected:
  ~IAllocator() = default;
};

}  // namespace oru
