// ipersistent_manager.h - ulm::detail::IPersistentManager, where the service manager gets each
// service's persistent storage and persistent data.
//
// GetPersistentStorage opens (creating it when absent) the storage node named after the service
// and hands it out wrapped so that the callback (may be null) is told when only one reference is
// left; GetPersistentData hands out a new data object over the service's records. Each gives
// one reference to *out, or a failure code.
// Thread safety: any thread.

#pragma once

#include "oru/iobject.h"
#include "oru/types/basic_string.h"

namespace oru {
struct IPersistentStorage;
}  // namespace oru
namespace tarvik::helpers {
struct IPersistentStorageReleaseCallback;
}  // namespace tarvik::helpers
namespace tarvik::facade {
struct IPersistentData;
}  // namespace tarvik::facade

namespace ulm::detail {

struct IPersistentManager : oru::IObject {
  static constexpr oru::iid_t kIid = 0x2b33ef7c;

  [[nodiscard]] virtual oru::ResultCode GetPersistentStorage(
      const oru::types::wstring_t& name,
      tarvik::helpers::IPersistentStorageReleaseCallback* callback,
      oru::IPersistentStorage** out) = 0;
  [[nodiscard]] virtual oru::ResultCode GetPersistentData(
      const oru::types::wstring_t& name, tarvik::facade::IPersistentData** out) = 0;

 protected:
  ~IPersistentManager() = default;
};

}  // namespace ulm::detail
