// lock_traits.h - throwing wrappers and scoped guards over RWLock.
//
// Each wrapper takes or releases one level of the lock and turns a failure code into
// CheckResultFailedException with that code, so callers see exceptions, not codes. The guards
// take the lock when they are made and release it when they go. They belong to the thread that
// made them; the lock must outlive them.

#pragma once

#include "oru/sync/rw_lock.h"

namespace oru {

struct lock_traits {
  static void ReadLock(RWLock& lock);
  static void WriteLock(RWLock& lock);
  static void ReadUnlock(RWLock& lock);
  static void WriteUnlock(RWLock& lock);

  class ReadGuard {
   public:
    explicit ReadGuard(RWLock& lock) : lock_(&lock) { ReadLock(*lock_); }
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;
    // An unlock never fails, so nothing is thrown here.
    ~ReadGuard() { ReadUnlock(*lock_); }

   private:
    RWLock* lock_;
  };

  class WriteGuard {
   public:
    explicit WriteGuard(RWLock& lock) : lock_(&lock) { WriteLock(*lock_); }
    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;
    ~WriteGuard() { WriteUnlock(*lock_); }

   private:
    RWLock* lock_;
  };
};

}  // namespace oru
