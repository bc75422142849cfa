// heap.h - the process heap: the memory source of containers and objects that have no
// allocator. Any thread may call it.

#pragma once

#include <cstddef>

namespace platform {

// Memory of the given size, or null (and the last error 8) when there is none.
void* HeapAlloc(std::size_t size) noexcept;
// Resizes a block of HeapAlloc; null keeps the old block.
void* HeapReAlloc(void* block, std::size_t size) noexcept;
// Returns a block of HeapAlloc; null does nothing.
void HeapFree(void* block) noexcept;

}  // namespace platform
