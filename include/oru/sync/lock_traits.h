// lock_traits.h - throwing wrappers and scoped guards over RWLock.
//
// Each wrapper takes or releases one level of the lock and turns a failure code into
// CheckResultFailedException with that code, so callers see exceptions, not codes. The guards
// take the lock when they are made and release it when they go. They belong to the thread that
// made them; the lock must outlive them.

#pragma once

#include "oru/sync/rw_lock.h"
#include "platform/thread_annotations.h"

namespace oru {

struct lock_traits {
  static void ReadLock(RWLock& lock) ORU_ACQUIRE_SHARED(lock);
  static void WriteLock(RWLock& lock) ORU_ACQUIRE(lock);
  static void ReadUnlock(RWLock& lock) ORU_RELEASE_SHARED(lock);
  static void WriteUnlock(RWLock& lock) ORU_RELEASE(lock);

  class ORU_SCOPED_CAPABILITY ReadGuard {
   public:
    explicit ReadGuard(RWLock& lock) ORU_ACQUIRE_SHARED(lock) : lock_(&lock) { ReadLock(*lock_); }
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;
    // An unlock never fails, so nothing is thrown here.
    ~ReadGuard() ORU_RELEASE_GENERIC() { ReadUnlock(*lock_); }

   private:
    RWLock* lock_;
  };

  class ORU_SCOPED_CAPABILITY WriteGuard {
   public:
    explicit WriteGuard(RWLock& lock) ORU_ACQUIRE(lock) : lock_(&lock) { WriteLock(*lock_); }
    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;
    ~WriteGuard() ORU_RELEASE() { WriteUnlock(*lock_); }

   private:
    RWLock* lock_;
  };
};

}  // namespace oru
