// rw_spin_lock.h - RwSpinLock, a reader/writer lock of two words for rare, short exclusive phases.
//
// Waiting is polling with a 1 ms sleep, with no time limit. Once a writer has taken the owner
// word, new readers are held back, so a stream of readers cannot starve it; readers already
// inside finish first. The lock is not re-entrant in any mode: a thread that holds it, shared or
// exclusive, must not lock it again (it would wait for itself).
//
// Thread safety: every member may be called from any thread; the two words are only touched by
// interlocked operations (sequentially consistent, so a reader's count and a writer's owner
// word are seen in one order by both).

#pragma once

#include <atomic>
#include <cstdint>

#include "oru/result_code.h"
#include "platform/thread.h"
#include "platform/thread_annotations.h"

namespace oru {

class ORU_CAPABILITY("reader/writer spin lock") RwSpinLock {
 public:
  RwSpinLock() noexcept = default;
  RwSpinLock(const RwSpinLock&) = delete;
  RwSpinLock& operator=(const RwSpinLock&) = delete;

  // Returns when the caller holds the lock exclusively.
  void LockExclusive() noexcept ORU_ACQUIRE() {
    uint32_t expected = 0;
    while (!owner_.compare_exchange_strong(expected, platform::GetCurrentThreadId())) {
      expected = 0;
      platform::Sleep(1);
    }
    while (readers_.load() != 0) platform::Sleep(1);
  }

  void UnlockExclusive() noexcept ORU_RELEASE() { owner_.exchange(0); }

  // Returns 0 when the caller holds the lock shared.
  ResultCode LockShared() noexcept ORU_ACQUIRE_SHARED() {
    for (;;) {
      if (owner_.load() == 0) {
        readers_.fetch_add(1);
        if (owner_.load() == 0) return 0;
        // A writer came in between: undo, so that it does not wait for this reader.
        readers_.fetch_sub(1);
      }
      platform::Sleep(1);
    }
  }

  void UnlockShared() noexcept ORU_RELEASE_SHARED() { readers_.fetch_sub(1); }

  // For diagnostics and tests: the two words as they are now.
  uint32_t Owner() const noexcept { return owner_.load(); }
  int32_t Readers() const noexcept { return readers_.load(); }

  class ORU_SCOPED_CAPABILITY ExclusiveGuard {
   public:
    explicit ExclusiveGuard(RwSpinLock& lock) noexcept ORU_ACQUIRE(lock) : lock_(lock) {
      lock_.LockExclusive();
    }
    ExclusiveGuard(const ExclusiveGuard&) = delete;
    ExclusiveGuard& operator=(const ExclusiveGuard&) = delete;
    ~ExclusiveGuard() ORU_RELEASE() { lock_.UnlockExclusive(); }

   private:
    RwSpinLock& lock_;
  };

  class ORU_SCOPED_CAPABILITY SharedGuard {
   public:
    // LockShared always answers 0.
    explicit SharedGuard(RwSpinLock& lock) noexcept ORU_ACQUIRE_SHARED(lock) : lock_(lock) {
      (void)lock_.LockShared();
    }
    SharedGuard(const SharedGuard&) = delete;
    SharedGuard& operator=(const SharedGuard&) = delete;
    ~SharedGuard() ORU_RELEASE_GENERIC() { lock_.UnlockShared(); }

   private:
    RwSpinLock& lock_;
  };

 private:
  std::atomic<uint32_t> owner_{0};   // thread id of the exclusive holder, 0 when none
  std::atomic<int32_t> readers_{0};  // shared holders
};

}  // namespace oru
