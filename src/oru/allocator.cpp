// allocator.cpp - the process heap behind the containers that have no allocator.

#include "oru/allocator.h"

#include "platform/heap.h"

namespace oru::detail {

void* ProcessHeapAlloc(uint32_t bytes) noexcept {
  return platform::HeapAlloc(bytes);
}

void ProcessHeapFree(void* block) noexcept {
  platform::HeapFree(block);
}

}  // namespace oru::detail
