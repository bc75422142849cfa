// inamed_lock.h - oru::INamedLockFactory and oru::INamedLock, locks that everybody who names
// them alike shares.
//
// CreateLock hands out a new lock object (one reference to *out) for the name; every object made
// for one name stands for the same lock, which is held by one thread at a time and may be taken
// again by the thread that holds it (each Lock needs its Unlock). Lock waits until the lock is
// free or held by the caller; Unlock gives up one level and answers 0x80000050 when the caller
// holds none. The other operations of the lock are not used by this system and answer
// 0x80000043. The lock object has no interface id of its own (id 0 names it).
// Thread safety: every member may be called from any thread.

#pragma once

#include "oru/iobject.h"

namespace oru {

struct INamedLock : IObject {
  [[nodiscard]] virtual ResultCode UnusedSlot3() = 0;
  [[nodiscard]] virtual ResultCode Lock() = 0;
  [[nodiscard]] virtual ResultCode UnusedSlot5() = 0;
  [[nodiscard]] virtual ResultCode UnusedSlot6() = 0;
  [[nodiscard]] virtual ResultCode Unlock() = 0;

 protected:
  ~INamedLock() = default;
};

struct INamedLockFactory : IObject {
  static constexpr iid_t kIid = 0x4ecb4ca0;

  [[nodiscard]] virtual ResultCode CreateLock(const char16_t* name, INamedLock** out) = 0;

 protected:
  ~INamedLockFactory() = default;
};

}  // namespace oru
