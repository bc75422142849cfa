// heap.cpp - the process heap over malloc.

#include "platform/heap.h"

#include <cstdlib>

#include "platform/win32_error.h"

namespace platform {

// Thin wrappers over malloc, realloc and free: a request for 0 bytes becomes 1, so a null result
// means failure alone, and that failure sets the last error.
void* HeapAlloc(std::size_t size) noexcept {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (!block) SetLastError(kErrorNotEnoughMemory);
  return block;
}

void* HeapReAlloc(void* block, std::size_t size) noexcept {
  // realloc with size 0 may free the block and answer null, which would look like a failure that
  // kept it.
  void* grown = std::realloc(block, size == 0 ? 1 : size);
  if (!grown) SetLastError(kErrorNotEnoughMemory);
  return grown;
}

void HeapFree(void* block) noexcept {
  std::free(block);
}

}  // namespace platform
