// idata_storage_events.h - storage::IDataStorageEvents, the reports of a changed data storage,
// and storage::DataStorageChange, the description that comes with each.
//
// OnDataStorageChanged tells a subscribed sink that files of the storage changed; the change
// names the storage's path and lists its changed entries, each a file name and a kind (1, 2
// and 3 are changes; every other kind is not). The fourth slot is not used by this system and
// answers 0. The description belongs to the caller and lives only for the call.
// Thread safety: the storage's subscription may call its sinks from any thread.

#pragma once

#include <cstdint>

#include "oru/iobject.h"
#include "oru/types/basic_string.h"
#include "oru/types/vector.h"

namespace storage {

struct IDataStorage;

struct DataStorageChangeEntry {
  oru::types::wstring_t name;
  uint32_t kind = 0;
};

struct DataStorageChange {
  oru::types::wstring_t storage_path;
  oru::types::vector_t<DataStorageChangeEntry> entries;
};

struct IDataStorageEvents : oru::IObject {
  static constexpr oru::iid_t kIid = 0x440dce29;

  [[nodiscard]] virtual oru::ResultCode OnDataStorageChanged(IDataStorage* storage,
                                                             const DataStorageChange* change) = 0;
  [[nodiscard]] virtual oru::ResultCode UnusedSlot4() = 0;

 protected:
  ~IDataStorageEvents() = default;
};

}  // namespace storage
