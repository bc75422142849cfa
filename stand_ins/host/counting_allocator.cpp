// counting_allocator.cpp - the counting allocator over the process heap.

#include "stand_ins/host/counting_allocator.h"

#include <cstdlib>
#include <cstring>

#include "oru/result.h"

namespace stand_in::host {

// Serves blocks from the C heap and records each one with its size, which is how it tells its own
// blocks from foreign ones and keeps the byte total. Alloc and Realloc pass through
// ShouldFailUnlocked, which counts the attempt and decides on a planned failure, before they touch
// the heap. Destruction frees whatever is still recorded, without calling the hook.
CountingAllocator::~CountingAllocator() {
  for (auto& [block, size] : blocks_) std::free(const_cast<void*>(block));
}

uint32_t CountingAllocator::AddRef() {
  return ++refs_;
}

uint32_t CountingAllocator::Release() {
  // Reaching zero deletes nothing; the object's owner ends its life.
  return --refs_;
}

oru::ResultCode CountingAllocator::QueryInterface(oru::iid_t iid, void** out) {
  if (iid == 0 || iid == oru::IAllocator::kIid) {
    *out = static_cast<oru::IAllocator*>(this);
    AddRef();
    return 0;
  }
  *out = nullptr;
  return oru::kResultInterfaceNotSupported;
}

bool CountingAllocator::ShouldFailUnlocked() {
  ++total_;
  // With total_ at 10, FailAllocation(2) sets fail_at_ to 12: attempt 11 succeeds and 12 fails.
  if (fail_at_ == 0 || total_ < fail_at_) return false;
  if (!fail_sticky_) fail_at_ = 0;
  return true;
}

void* CountingAllocator::Alloc(uint32_t size) {
  platform::MutexLock lock(mutex_);
  if (ShouldFailUnlocked()) return nullptr;
  // A zero size still yields a distinct block, recorded with size 0.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (!block) return nullptr;
  std::memset(block, 0xcd, size);  // uninitialised memory must not look zeroed
  blocks_[block] = size;
  live_bytes_ += size;
  return block;
}

void* CountingAllocator::Realloc(void* block, uint32_t size) {
  // Must come before the lock, because Alloc takes the same mutex.
  if (!block) return Alloc(size);
  platform::MutexLock lock(mutex_);
  const auto it = blocks_.find(block);
  if (it == blocks_.end()) {
    ++foreign_frees_;
    return nullptr;
  }
  // On this or a heap failure the old block stays valid and recorded.
  if (ShouldFailUnlocked()) return nullptr;
  void* grown = std::realloc(block, size == 0 ? 1 : size);
  if (!grown) return nullptr;
  live_bytes_ = live_bytes_ - it->second + size;
  // Erased before the insert, since realloc may return the same address.
  blocks_.erase(it);
  blocks_[grown] = size;
  return grown;
}

void CountingAllocator::Free(void* block) {
  if (!block) return;
  FreeHook hook;
  uint32_t size = 0;
  {
    platform::MutexLock lock(mutex_);
    const auto it = blocks_.find(block);
    if (it == blocks_.end()) {
      ++foreign_frees_;
      return;
    }
    size = it->second;
    live_bytes_ -= size;
    blocks_.erase(it);
    hook = free_hook_;
  }
  // Runs outside the lock, so the hook may query the counters, which no longer include this block.
  if (hook) hook(block, size);
  std::free(block);
}

void CountingAllocator::SetFreeHook(FreeHook hook) {
  platform::MutexLock lock(mutex_);
  free_hook_ = std::move(hook);
}

void CountingAllocator::FailAllocation(uint64_t n, bool sticky) {
  platform::MutexLock lock(mutex_);
  fail_at_ = n == 0 ? 0 : total_ + n;
  fail_sticky_ = sticky;
}

void CountingAllocator::StopFailing() {
  platform::MutexLock lock(mutex_);
  fail_at_ = 0;
  fail_sticky_ = false;
}

uint64_t CountingAllocator::LiveBlocks() const {
  platform::MutexLock lock(mutex_);
  return blocks_.size();
}

uint64_t CountingAllocator::LiveBytes() const {
  platform::MutexLock lock(mutex_);
  return live_bytes_;
}

uint64_t CountingAllocator::TotalAllocations() const {
  platform::MutexLock lock(mutex_);
  return total_;
}

uint64_t CountingAllocator::ForeignFrees() const {
  platform::MutexLock lock(mutex_);
  return foreign_frees_;
}

bool CountingAllocator::Owns(const void* block) const {
  platform::MutexLock lock(mutex_);
  return blocks_.count(block) != 0;
}

}  // namespace stand_in::host
