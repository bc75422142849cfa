// storage_factory.cpp - data storages by path.

#include "stand_ins/host/storage_factory.h"

#include <utility>

#include "oru/catch_all.h"
#include "oru/result.h"

namespace stand_in::host {

// Looks up ready-made storages by exact path in one map and forced failures in another, both under
// mutex_. A forced failure is checked first, so it hides a storage without removing it, and
// clearing it brings the storage back.
oru::objptr_t<StorageFactory> StorageFactory::Create() {
  return oru::objptr_t<StorageFactory>(new StorageFactory());
}

void StorageFactory::AddStorage(const std::u16string& path, storage::IDataStorage* storage) {
  oru::objptr_t<storage::IDataStorage> replaced(storage);  // goes after the lock is left
  platform::MutexLock lock(mutex_);
  // Null erases the entry instead of being stored, since CreateStorage would take a null entry for
  // a storage.
  if (storage) {
    // After the swap the local holds the previous storage, or null for a new path.
    storages_[path].swap(replaced);
  } else if (const auto found = storages_.find(path); found != storages_.end()) {
    replaced.swap(found->second);
    storages_.erase(found);
  }
}

void StorageFactory::FailCreate(const std::u16string& path, oru::ResultCode code) {
  platform::MutexLock lock(mutex_);
  // A stored 0 would make CreateStorage report success without a storage, so 0 erases the entry.
  if (code == 0) {
    failures_.erase(path);
  } else {
    failures_[path] = code;
  }
}

uint32_t StorageFactory::Creations() const {
  platform::MutexLock lock(mutex_);
  return creations_;
}

oru::ResultCode StorageFactory::CreateStorage(const oru::types::wstring_t& path, uint32_t flags,
                                              storage::IDataStorage** out) {
  try {
    const std::u16string key(path.data(), path.size());
    platform::MutexLock lock(mutex_);
    ++creations_;
    if (!out || flags != 0) return oru::kResultInvalidArgument;
    if (const auto failure = failures_.find(key); failure != failures_.end()) {
      return failure->second;
    }
    const auto found = storages_.find(key);
    if (found == storages_.end()) return oru::kResultPathNotFound;
    *out = oru::objptr_t<storage::IDataStorage>(found->second).detach();
    return 0;
  }
  ORU_CATCH_ALL_SILENTLY()
}

}  // namespace stand_in::host
