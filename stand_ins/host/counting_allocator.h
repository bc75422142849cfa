// counting_allocator.h - the host's allocator as tests see it: counts, checks and fails on demand.
//
// Counts live blocks and bytes, remembers every block it handed out (a Free of anything else is
// counted as a foreign free and ignored), and fails the N-th allocation from the moment
// FailAllocation(N) is called (N = 1: the next one), once or from then on. A free hook, when
// set, sees each block of its own that Free is given, with its size, just before the block goes
// back to the heap: a test reads there what an object left in its memory without reading freed
// memory.
// Thread safety: every member may be called from any thread; one mutex guards the block map.
// Ownership: reference counted like any framework object; tests usually keep it on the stack
// and check Live*() when they end.

#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <unordered_map>

#include "oru/iallocator.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"

namespace stand_in::host {

class CountingAllocator final : public oru::IAllocator {
 public:
  CountingAllocator() = default;
  CountingAllocator(const CountingAllocator&) = delete;
  CountingAllocator& operator=(const CountingAllocator&) = delete;
  ~CountingAllocator();

  uint32_t AddRef() override;
  uint32_t Release() override;
  oru::ResultCode QueryInterface(oru::iid_t iid, void** out) override;

  void* Alloc(uint32_t size) override;
  void* Realloc(void* block, uint32_t size) override;
  void Free(void* block) override;

  // Makes the n-th allocation from now fail (1 = the next). With sticky, every later one too.
  void FailAllocation(uint64_t n, bool sticky = false);
  void StopFailing();

  // Called on the freeing thread, without the allocator's lock, for every block that Free takes
  // back; an empty function removes the hook. The hook must not free through this allocator.
  using FreeHook = std::function<void(const void* block, uint32_t size)>;
  void SetFreeHook(FreeHook hook);

  uint64_t LiveBlocks() const;
  uint64_t LiveBytes() const;
  uint64_t TotalAllocations() const;  // every Alloc call, failed ones included
  uint64_t ForeignFrees() const;
  bool Owns(const void* block) const;
  uint32_t RefCount() const { return refs_.load(); }

 private:
  bool ShouldFailUnlocked() ORU_REQUIRES(mutex_);

  std::atomic<uint32_t> refs_{1};
  mutable platform::Mutex mutex_;
  std::unordered_map<const void*, uint32_t> blocks_ ORU_GUARDED_BY(mutex_);
  uint64_t live_bytes_ ORU_GUARDED_BY(mutex_) = 0;
  uint64_t total_ ORU_GUARDED_BY(mutex_) = 0;
  uint64_t foreign_frees_ ORU_GUARDED_BY(mutex_) = 0;
  // 0: no failure planned; else the value of total_ that fails.
  uint64_t fail_at_ ORU_GUARDED_BY(mutex_) = 0;
  bool fail_sticky_ ORU_GUARDED_BY(mutex_) = false;
  FreeHook free_hook_ ORU_GUARDED_BY(mutex_);
};

}  // namespace stand_in::host
