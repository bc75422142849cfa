// persistent_storage_accessor.h - ulm::detail::IPersistentStorageAccessor, a service's
// persistent storage by the service's name, for callers outside the service.
//
// GetPersistentStorage opens (creating it when absent) the storage node of the named service
// and hands it out with a reference; 0x80000042 when the manager has no persistent storage.
// Thread safety: any thread.

#pragma once

#include "oru/iobject.h"
#include "oru/types/basic_string.h"

namespace oru {
struct IPersistentStorage;
}  // namespace oru

namespace ulm::detail {

struct IPersistentStorageAccessor : oru::IObject {
  static constexpr oru::iid_t kIid = 0x65b34feb;

  [[nodiscard]] virtual oru::ResultCode GetPersistentStorage(const oru::types::wstring_t& name,
                                                             oru::IPersistentStorage** out) = 0;

 protected:
  ~IPersistentStorageAccessor() = default;
};

}  // namespace ulm::detail
