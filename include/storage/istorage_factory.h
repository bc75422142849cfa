// istorage_factory.h - storage::IStorageFactory, the host's maker of data storages by path.
//
// CreateStorage opens the data storage at a path (as the categories provider gives it) and hands
// it out with one reference for the caller; the flags are 0. A path without a storage fails with
// the factory's code and leaves the output alone.
// Thread safety: any thread.

#pragma once

#include <cstdint>

#include "oru/iobject.h"
#include "oru/types/basic_string.h"
#include "storage/idata_storage.h"

namespace storage {

struct IStorageFactory : oru::IObject {
  static constexpr oru::iid_t kIid = 0x2f9aa482;

  [[nodiscard]] virtual oru::ResultCode CreateStorage(const oru::types::wstring_t& path,
                                                      uint32_t flags, IDataStorage** out) = 0;

 protected:
  ~IStorageFactory() = default;
};

}  // namespace storage
