// allocator.h - oru::Allocator<T>, the memory source of the framework's containers.
//
// An allocator holds one counted reference to an oru::IAllocator, or nothing; without one,
// memory comes from the process heap and never from any IAllocator. Copies take a reference,
// destruction releases it. Two allocators are equal when they hold the same interface pointer.
// The IAllocator speaks 32-bit byte counts: a request that does not fit is refused with
// oru::bad_alloc before the interface is called, so a count never wraps.
// The process heap is reached through the runtime's own two functions, so that this header (and
// every string and vector) includes nothing outside include/.
// Thread safety: an allocator value belongs to one thread at a time; the interface it holds is
// shared and does its own locking; the heap functions may be called from any thread.

#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "oru/iallocator.h"
#include "oru/std_errors.h"

namespace oru {

namespace detail {
// A block of the process heap, or null when there is none.
[[nodiscard]] void* ProcessHeapAlloc(uint32_t bytes) noexcept;
// Gives back a block of ProcessHeapAlloc; null does nothing.
void ProcessHeapFree(void* block) noexcept;
}  // namespace detail

template <class T>
class Allocator {
 public:
  using value_type = T;

  Allocator() noexcept = default;
  // Binds to the given interface (taking a reference); null binds to the process heap.
  explicit Allocator(IAllocator* allocator) noexcept : allocator_(allocator) {
    if (allocator_) allocator_->AddRef();
  }
  Allocator(const Allocator& other) noexcept : Allocator(other.allocator_) {}
  template <class U>
  Allocator(const Allocator<U>& other) noexcept : Allocator(other.get()) {}
  Allocator& operator=(const Allocator& other) noexcept {
    Allocator(other).swap(*this);
    return *this;
  }
  ~Allocator() {
    if (allocator_) allocator_->Release();
  }

  // Room for n objects of T (not constructed). Throws oru::bad_alloc when there is none or when
  // the byte count does not fit 32 bits.
  [[nodiscard]] T* allocate(std::size_t n) {
    if (n > UINT32_MAX / sizeof(T)) ThrowBadAlloc();
    const auto bytes = static_cast<uint32_t>(n * sizeof(T));
    void* block = allocator_ ? allocator_->Alloc(bytes) : detail::ProcessHeapAlloc(bytes);
    if (!block) ThrowBadAlloc();
    return static_cast<T*>(block);
  }
  // Gives back a block of allocate(); null does nothing.
  void deallocate(T* block) noexcept {
    if (!block) return;
    if (allocator_) {
      allocator_->Free(block);
    } else {
      detail::ProcessHeapFree(block);
    }
  }
  void deallocate(T* block, std::size_t) noexcept { deallocate(block); }

  void swap(Allocator& other) noexcept { std::swap(allocator_, other.allocator_); }

  // The bound interface (not counted), or null for the process heap.
  IAllocator* get() const noexcept { return allocator_; }

  template <class U>
  friend bool operator==(const Allocator& a, const Allocator<U>& b) noexcept {
    return a.get() == b.get();
  }

 private:
  IAllocator* allocator_ = nullptr;
};

}  // namespace oru
