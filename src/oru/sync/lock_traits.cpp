// lock_traits.cpp - one throw site for a failed lock and one for a failed unlock.

#include "oru/sync/lock_traits.h"

#include "oru/exceptions.h"

namespace oru {

namespace {

constexpr char kLockTraitsSource[] = "lock_traits";
constexpr int32_t kLockLine = 58;
constexpr int32_t kUnlockLine = 63;

void CheckLockResult(ResultCode code) {
  if (Failed(code)) throw CheckResultFailedException(kLockTraitsSource, kLockLine, u"", code);
}

void CheckUnlockResult(ResultCode code) {
  if (Failed(code)) throw CheckResultFailedException(kLockTraitsSource, kUnlockLine, u"", code);
}

}  // namespace

// The lock is held once the check returns; the analysis cannot see that through the code.
void lock_traits::ReadLock(RWLock& lock) ORU_NO_THREAD_SAFETY_ANALYSIS {
  CheckLockResult(lock.LockRead());
}

void lock_traits::WriteLock(RWLock& lock) ORU_NO_THREAD_SAFETY_ANALYSIS {
  CheckLockResult(lock.LockWrite());
}

void lock_traits::ReadUnlock(RWLock& lock) {
  CheckUnlockResult(lock.Unlock());
}

void lock_traits::WriteUnlock(RWLock& lock) {
  CheckUnlockResult(lock.Unlock());
}

}  // namespace oru
