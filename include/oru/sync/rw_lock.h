// rw_lock.h - RWLock, a semaphore-based reader/writer lock with a re-entrant writer.
//
// One per service entry. Readers enter at once while no writer is inside, even while writers
// wait; a writer waits until the lock is free. The writer may take read and write levels again,
// each counted in its depth; the lock is free when every level is released. A leaving holder
// that frees the lock hands it to one waiting writer first, else to all waiting readers at once.
// A thread that holds a read level must not ask for the write lock (it would wait for itself).
//
// Readers have a fast path: while no writer is inside or waiting and nobody waits, a reader
// enters and leaves with one atomic compare-exchange on readers_ and never takes cs_. A writer
// shuts that path (the high bit of readers_) before it looks at the readers inside; from then on
// every reader goes through cs_ until the lock is idle again, so the handover rules above hold.
//
// Init creates the two semaphores; when it fails the lock still works until an operation has to
// wait: that operation then fails with 0x80010101 (invalid handle) and is not counted as waiting,
// so no leaving holder hands the lock to it. Destroy (also run by the destructor) closes them; no
// thread may hold or wait for the lock then.
//
// Thread safety: every member may be called from any thread. cs_ guards the writer's depth, the
// owner and the waiting counts; it is never held while waiting or while a semaphore is released.
// readers_ is atomic: fast-path readers change it only while the path is open, everyone else
// under cs_. To the thread-safety analysis the lock is a capability that LockRead and LockWrite
// take when they answer 0; it does not know the writer's re-entry.

#pragma once

#include <atomic>
#include <cstdint>

#include "oru/result_code.h"
#include "platform/critical_section.h"
#include "platform/semaphore.h"
#include "platform/thread_annotations.h"

namespace oru {

class ORU_CAPABILITY("reader/writer lock") RWLock {
 public:
  RWLock() noexcept = default;
  RWLock(const RWLock&) = delete;
  RWLock& operator=(const RWLock&) = delete;
  ~RWLock() { Destroy(); }

  // Creates the reader semaphore, then the writer semaphore; the mapped platform error when one
  // cannot be created (the first is closed again when the second fails).
  [[nodiscard]] ResultCode Init() noexcept;
  // Closes each semaphore that is open; close failures are ignored.
  void Destroy() noexcept;

  // 0 when the caller holds one more level; 0x80010106 for an abandoned wait, or the mapped
  // platform error of a failed one.
  [[nodiscard]] ResultCode LockRead() noexcept ORU_TRY_ACQUIRE_SHARED(0);
  [[nodiscard]] ResultCode LockWrite() noexcept ORU_TRY_ACQUIRE(0);
  // Releases one level of either kind. Always 0: a failed semaphore release is not reported.
  ResultCode Unlock() noexcept ORU_RELEASE_GENERIC();

  // For diagnostics and tests: the counters as they are now.
  struct Counters {
    uint32_t owner;           // thread id of the writer, 0 when none
    int32_t state;            // > 0 readers inside, < 0 depth of the writer inside, 0 free
    int32_t waiting_readers;  // blocked on the reader semaphore
    int32_t waiting_writers;  // blocked on the writer semaphore
  };
  [[nodiscard]] Counters Probe() noexcept;

 private:
  // Set in readers_ while readers must go through cs_.
  static constexpr uint32_t kShut = 0x80000000u;

  enum class Entry { kEntered, kMustWait, kCannotWait };

  ResultCode LockReadSlow() noexcept;
  ResultCode UnlockSlow() noexcept;
  // Shuts the fast path and enters when it can; otherwise counts the caller as a waiting writer
  // (kMustWait: the caller then waits on the writer semaphore), or, without a semaphore to wait
  // on, leaves every count as it was (kCannotWait).
  [[nodiscard]] Entry TryEnterWrite() noexcept;
  // Opens the fast path again when no writer is inside or waiting and no reader waits.
  void ReopenWhenIdleUnlocked() noexcept ORU_REQUIRES(cs_);

  platform::CriticalSection cs_;
  uint32_t owner_ ORU_GUARDED_BY(cs_) = 0;
  platform::Semaphore* reader_semaphore_ = nullptr;  // set by Init, cleared by Destroy
  platform::Semaphore* writer_semaphore_ = nullptr;  // set by Init, cleared by Destroy
  int32_t waiting_readers_ ORU_GUARDED_BY(cs_) = 0;
  int32_t waiting_writers_ ORU_GUARDED_BY(cs_) = 0;
  int32_t depth_ ORU_GUARDED_BY(cs_) = 0;  // write levels of the writer inside, 0 when none
  std::atomic<uint32_t> readers_{0};       // readers inside, with kShut
};

}  // namespace oru
