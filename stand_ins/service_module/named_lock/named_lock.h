// named_lock.h - the service module's named locks: the factory (oru::INamedLockFactory) and the
// lock objects it hands out.
//
// Every lock object made for one name, in this process, refers to one shared lock: held by one
// thread at a time, recursive for that thread (a depth counted per Lock and Unlock). The shared
// lock lives while any lock object for its name does; a lock whose objects are all released is
// forgotten, also when it was still held. Names are compared exactly. ProbeNamedLock lets tests
// see the state of a name's lock in the copy of this code that they call.
//
// Thread safety: every member may be called from any thread. A process-wide mutex guards the
// table of names; each shared lock has its own mutex that guards its owner and depth, and Lock
// waits on its condition variable.
// Ownership: a lock object holds its shared lock; the table holds none.

#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "oru/inamed_lock.h"
#include "oru/interface_list.h"
#include "oru/service_strategy.h"

namespace stand_in::service_module {

class NamedLockFactory : public oru::INamedLockFactory,
                         public oru::ObjectRootEx<oru::NoServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<oru::INamedLockFactory>;

  // 0x80000046 for a null name or out pointer, 0x80000041 for want of memory.
  oru::ResultCode CreateLock(const char16_t* name, oru::INamedLock** out) noexcept override;

 protected:
  ~NamedLockFactory() = default;
};

// The state of the lock of a name as it is now: how deep it is held (0: free, or no lock object
// exists for the name) and whether the calling thread holds it.
struct NamedLockProbe {
  uint32_t depth = 0;
  bool held_by_caller = false;
};
[[nodiscard]] NamedLockProbe ProbeNamedLock(std::u16string_view name);

}  // namespace stand_in::service_module
