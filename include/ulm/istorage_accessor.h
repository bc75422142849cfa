// istorage_accessor.h - ulm::IStorageAccessor, modules and files read from a data storage or
// from the file system below the service manager's bases folder.
//
// Each operation takes a path, the data storage that holds it (null: the file system) and a
// search flag; with the flag set, a file missing in its place is looked for in the other data
// storages and then in the file system. LoadModule hands out the module (loaded from its shadow
// copy), OpenFile a stream for reading, InstantiateAsFilesystemObject the path of a shadow copy
// of the file in the file system. Out values are the caller's (one reference each).
// Thread safety: every member may be called from any thread.

#pragma once

#include "oru/iio.h"
#include "oru/iobject.h"
#include "oru/types/basic_string.h"
#include "ulm/imodule_loader.h"

namespace storage {
struct IDataStorage;
}  // namespace storage

namespace ulm {

struct IStorageAccessor : oru::IObject {
  static constexpr oru::iid_t kIid = 0xc0b104e5;

  [[nodiscard]] virtual oru::ResultCode LoadModule(const char16_t* path,
                                                   storage::IDataStorage* storage, bool search,
                                                   IModule** out) = 0;
  [[nodiscard]] virtual oru::ResultCode OpenFile(const char16_t* path,
                                                 storage::IDataStorage* storage, bool search,
                                                 oru::IIO** out) = 0;
  [[nodiscard]] virtual oru::ResultCode InstantiateAsFilesystemObject(
      const char16_t* path, storage::IDataStorage* storage, bool search,
      oru::types::wstring_t* out_path) = 0;

 protected:
  ~IStorageAccessor() = default;
};

}  // namespace ulm
