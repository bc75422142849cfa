// memory_record_store.cpp - records in ordered maps, transactions on a private copy.

#include "stand_ins/key_value_storage/memory_record_store.h"

#include "oru/result.h"

namespace stand_in::key_value_storage {

namespace {
// Keeps records in two maps that must agree: by_name holds handle and data, name_of leads from a
// handle back to its name, and Insert and Remove change both. Stores opened on one path share a
// MemoryFile; a record operation locks it and works on what CurrentUnlocked picks, the committed
// records or the transaction's copy. Without a transaction, writes are thus committed at once. The
// read-write hold taken in Open is given back by the store's destructor.
Bytes ToBytes(ByteView view) {
  return Bytes(view.begin(), view.end());
}
}  // namespace

oru::ResultCode MemoryVolume::Open(const std::u16string& path, bool read_only,
                                   std::unique_ptr<RecordStore>* out) {
  std::shared_ptr<MemoryFile> file;
  {
    platform::MutexLock lock(mutex_);
    auto it = files_.find(path);
    if (it == files_.end()) {
      if (read_only) return oru::kResultFileNotFound;
      it = files_.emplace(path, std::make_shared<MemoryFile>()).first;
    }
    file = it->second;
    // Tests and takes the hold in one step; the destructor clears the flag without the volume's
    // mutex.
    if (!read_only && file->held_read_write.exchange(true)) return oru::kResultSharingViolation;
  }
  try {
    *out = std::make_unique<MemoryRecordStore>(file, !read_only);
  } catch (...) {
    // No store was made whose destructor would give the hold back, so without this the path would
    // refuse read-write opens from then on.
    if (!read_only) file->held_read_write = false;
    throw;
  }
  return oru::kResultNoError;
}

bool MemoryVolume::Exists(const std::u16string& path) const {
  platform::MutexLock lock(mutex_);
  return files_.count(path) != 0;
}

MemoryRecordStore::MemoryRecordStore(std::shared_ptr<MemoryFile> file, bool read_write)
    : file_(std::move(file)), read_write_(read_write) {}

MemoryRecordStore::~MemoryRecordStore() {
  // An open transaction is dropped, as the file's close would roll it back.
  if (read_write_) file_->held_read_write = false;
}

oru::ResultCode MemoryRecordStore::Insert(ByteView name, ByteView data, RecordHandle* handle) {
  platform::MutexLock lock(file_->mutex);
  MemoryRecords& records = CurrentUnlocked();
  Bytes key = ToBytes(name);
  if (records.by_name.count(key) != 0) return oru::kResultFound;
  const RecordHandle given = file_->next_handle;
  // Goes first with a copy of the key, since the next insertion moves it away. If that one throws,
  // this entry is taken out again so that the maps still agree.
  records.name_of.emplace(given, key);
  try {
    records.by_name.emplace(std::move(key), MemoryRecords::Record{given, ToBytes(data)});
  } catch (...) {
    records.name_of.erase(given);
    throw;
  }
  // The counter sits in the file, outside the copied records, so a rollback leaves it advanced:
  // after a rolled-back insert that got 5, the next gets 6.
  ++file_->next_handle;
  *handle = given;
  return oru::kResultNoError;
}

oru::ResultCode MemoryRecordStore::Update(ByteView name, ByteView data) {
  platform::MutexLock lock(file_->mutex);
  MemoryRecords& records = CurrentUnlocked();
  const auto it = records.by_name.find(ToBytes(name));
  if (it == records.by_name.end()) return oru::kResultNotFound;
  it->second.data = ToBytes(data);
  return oru::kResultNoError;
}

oru::ResultCode MemoryRecordStore::Put(RecordHandle handle, ByteView data) {
  platform::MutexLock lock(file_->mutex);
  MemoryRecords& records = CurrentUnlocked();
  const auto name = records.name_of.find(handle);
  if (name == records.name_of.end()) return oru::kResultNotFound;
  records.by_name.at(name->second).data = ToBytes(data);
  return oru::kResultNoError;
}

oru::ResultCode MemoryRecordStore::Get(ByteView name, ByteSink& data, RecordHandle* handle) {
  platform::MutexLock lock(file_->mutex);
  const MemoryRecords& records = CurrentUnlocked();
  const auto it = records.by_name.find(ToBytes(name));
  if (it == records.by_name.end()) return oru::kResultNotFound;
  data.Assign(it->second.data);
  *handle = it->second.handle;
  return oru::kResultNoError;
}

oru::ResultCode MemoryRecordStore::Remove(ByteView name) {
  platform::MutexLock lock(file_->mutex);
  MemoryRecords& records = CurrentUnlocked();
  const auto it = records.by_name.find(ToBytes(name));
  if (it == records.by_name.end()) return oru::kResultNotFound;
  // Must precede the erase below, which invalidates the iterator that the handle is read through.
  records.name_of.erase(it->second.handle);
  records.by_name.erase(it);
  return oru::kResultNoError;
}

oru::ResultCode MemoryRecordStore::ListNames(std::vector<Bytes>* names) {
  platform::MutexLock lock(file_->mutex);
  names->clear();
  // Names come out in the map's byte order, including uncommitted ones of this store's own
  // transaction.
  for (const auto& [name, record] : CurrentUnlocked().by_name) names->push_back(name);
  return oru::kResultNoError;
}

oru::ResultCode MemoryRecordStore::Begin() {
  platform::MutexLock lock(file_->mutex);
  if (working_) return oru::kResultInvalidState;
  // Copies all committed records; if that throws, working_ stays empty and no transaction is open.
  working_.emplace(file_->committed);
  return oru::kResultNoError;
}

oru::ResultCode MemoryRecordStore::Commit() {
  platform::MutexLock lock(file_->mutex);
  if (!working_) return oru::kResultInvalidState;
  file_->committed = std::move(*working_);
  // A moved-from optional still holds a value, so this reset is what ends the transaction.
  working_.reset();
  return oru::kResultNoError;
}

oru::ResultCode MemoryRecordStore::Rollback() {
  platform::MutexLock lock(file_->mutex);
  if (!working_) return oru::kResultInvalidState;
  working_.reset();
  return oru::kResultNoError;
}

}  // namespace stand_in::key_value_storage
