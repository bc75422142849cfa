// persistent_storage_transaction.h - ulm::detail::IPersistentStorageTransaction, the one
// transaction of the persistent storage, begun early and committed at shutdown.
//
// BeginTransaction begins it (once; a second call changes nothing) and answers 0, also when the
// manager has no persistent storage. Only IShutdown::Shutdown commits it, so everything written
// to the persistent storage in between is one transaction.
// Thread safety: any thread.

#pragma once

#include "oru/iobject.h"

namespace ulm::detail {

struct IPersistentStorageTransaction : oru::IObject {
  static constexpr oru::iid_t kIid = 0xbac23b90;

  [[nodiscard]] virtual oru::ResultCode BeginTransaction() = 0;

 protected:
  ~IPersistentStorageTransaction() = default;
};

}  // namespace ulm::detail
