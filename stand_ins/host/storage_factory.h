// storage_factory.h - the host's storage factory (storage::IStorageFactory) as tests and the demo
// host configure it: data storages put in place by path.
//
// CreateStorage hands out the storage added for exactly that path, with a reference for the
// caller (every call the same object), and answers 0x80010103 for a path without one and
// 0x80000046 for flags other than 0. Tests can make one path answer a chosen failure.
// Thread safety: every member may be called from any thread; mutex_ guards the configuration,
// and storages are released outside it.
// Ownership: counted, on the general heap (Create gives the first reference); one reference to
// each added storage.

#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "oru/objptr.h"
#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"
#include "storage/istorage_factory.h"

namespace stand_in::host {

class StorageFactory final
    : public oru::SimpleObjectBase<oru::NoServiceStrategy, storage::IStorageFactory> {
 public:
  static oru::objptr_t<StorageFactory> Create();

  // The storage of the path from now on (null: none).
  void AddStorage(const std::u16string& path, storage::IDataStorage* storage);
  // From now on creating the storage of the path answers the code (0: works again).
  void FailCreate(const std::u16string& path, oru::ResultCode code);
  // The calls of CreateStorage so far, successful or not.
  uint32_t Creations() const;

  oru::ResultCode CreateStorage(const oru::types::wstring_t& path, uint32_t flags,
                                storage::IDataStorage** out) override;

 private:
  StorageFactory() = default;

  mutable platform::Mutex mutex_;
  std::map<std::u16string, oru::objptr_t<storage::IDataStorage>> storages_ ORU_GUARDED_BY(mutex_);
  std::map<std::u16string, oru::ResultCode> failures_ ORU_GUARDED_BY(mutex_);
  uint32_t creations_ ORU_GUARDED_BY(mutex_) = 0;
};

}  // namespace stand_in::host
