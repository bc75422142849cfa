// memory_storage_factory.h - the in-memory twin of the module's factory, for the library's tests.
//
// Opens records stores of its own MemoryVolume, so a path opened again through the same factory
// finds what was committed there. Behaves as the SQLite factory does: a second read-write open
// of a path is refused while the first database lives, a read-only open needs an existing path.
// Thread safety: every member may be called from any thread.

#pragma once

#include "oru/objptr.h"
#include "stand_ins/key_value_storage/memory_record_store.h"
#include "stand_ins/key_value_storage/storage_factory.h"

namespace stand_in::key_value_storage {

class MemoryStorageFactory : public StorageFactory {
 public:
  // A new factory with an empty volume; its databases trace through the locator's tracer.
  static oru::objptr_t<MemoryStorageFactory> Create(oru::IServiceLocator* locator = nullptr);

  explicit MemoryStorageFactory(oru::IServiceLocator* locator) : StorageFactory(locator) {}

  bool Exists(const std::u16string& path) const { return volume_.Exists(path); }

 protected:
  oru::ResultCode OpenStore(const std::u16string& path, bool read_only,
                            std::unique_ptr<RecordStore>* store, std::string* label,
                            std::string* error) override;

 private:
  MemoryVolume volume_;
};

}  // namespace stand_in::key_value_storage
