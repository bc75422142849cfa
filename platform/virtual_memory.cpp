// virtual_memory.cpp - pages from mmap.

#include "platform/virtual_memory.h"

#include <sys/mman.h>

#include <atomic>

namespace platform {

namespace {

// Maps anonymous private pages directly from the kernel, unless a process-wide switch makes the
// allocation fail.
std::atomic<bool> g_fail{false};

}  // namespace

void* VirtualAlloc(std::size_t size) noexcept {
  if (size == 0 || g_fail.load(std::memory_order_relaxed)) return nullptr;
  void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap reports failure with MAP_FAILED, which is not null, so it is translated for callers.
  return block == MAP_FAILED ? nullptr : block;
}

void FailVirtualAlloc(bool on) noexcept {
  g_fail.store(on, std::memory_order_relaxed);
}

}  // namespace platform
