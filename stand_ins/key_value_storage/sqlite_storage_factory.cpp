// sqlite_storage_factory.cpp - from a wide path to an open SQLite record store.

#include "stand_ins/key_value_storage/sqlite_storage_factory.h"

#include "oru/result.h"
#include "platform/native_path.h"
#include "stand_ins/key_value_storage/sqlite_record_store.h"

namespace stand_in::key_value_storage {

oru::ResultCode SqliteStorageFactory::OpenStore(const std::u16string& path, bool read_only,
                                                std::unique_ptr<RecordStore>* store,
                                                std::string* label, std::string* error) {
  std::string native;
  const uint32_t win32 = platform::ToNativePath(path.c_str(), &native);
  if (win32 != 0) return oru::ResultFromWin32Error(win32);
  // A relative name must not read as one of SQLite's special names (":memory:", "file:...").
  if (native.front() != '/') native.insert(0, "./");
  *label = native;
  std::unique_ptr<SqliteRecordStore> opened;
  const oru::ResultCode code = SqliteRecordStore::Open(native, read_only, &opened, error);
  if (oru::Succeeded(code)) *store = std::move(opened);
  return code;
}

}  // namespace stand_in::key_value_storage
