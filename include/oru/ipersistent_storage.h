// ipersistent_storage.h - a service's persistent storage: a storage node under its own id.
//
// It has exactly the operations of oru::IStorage, in the same slots, and is asked for by its own
// interface id, so that a service reaches its persistent data only through the id meant for it.
// An object that answers it need not answer oru::IStorage. Threading as oru::IStorage.

#pragma once

#include "oru/istorage.h"

namespace oru {

struct IPersistentStorage : IStorage {
  static constexpr iid_t kIid = 0x0eecd30a;

 protected:
  ~IPersistentStorage() = default;
};

}  // namespace oru
