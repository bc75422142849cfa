// virtual_memory.h - whole pages straight from the system, outside every heap: for records that
// must stay in a process dump after the program has let go of them.
//
// Thread safety: any thread. The injected failure is an atomic switch that tests turn on and
// off around the call they want to fail.

#pragma once

#include <cstddef>

namespace platform {

// Committed, read-write pages of at least the size, or null when there are none (or while the
// injected failure is on). The block is never returned: nothing here frees it.
[[nodiscard]] void* VirtualAlloc(std::size_t size) noexcept;

// Tests: makes every VirtualAlloc fail while on.
void FailVirtualAlloc(bool on) noexcept;

}  // namespace platform
