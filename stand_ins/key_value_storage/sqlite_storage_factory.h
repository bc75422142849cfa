// sqlite_storage_factory.h - the key-value storage factory of the module: .kvdb files on disk.
//
// Wide paths are translated as the platform layer translates them ("\" to "/"; drive and UNC
// forms are not found). Made by the module's object factory (class 0xfdff45e2).
// Thread safety: every member may be called from any thread.

#pragma once

#include "stand_ins/key_value_storage/storage_factory.h"

namespace stand_in::key_value_storage {

class SqliteStorageFactory : public StorageFactory {
 public:
  explicit SqliteStorageFactory(oru::IServiceLocator* locator) : StorageFactory(locator) {}

 protected:
  oru::ResultCode OpenStore(const std::u16string& path, bool read_only,
                            std::unique_ptr<RecordStore>* store, std::string* label,
                            std::string* error) override;
};

}  // namespace stand_in::key_value_storage
