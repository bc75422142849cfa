// memory_record_store.h - the in-memory twin of the .kvdb file, for tests of the library.
//
// A MemoryVolume stands in for the file system: it maps paths (compared exactly) to files that
// live as long as the volume, so that a reopened path finds its records again. A file opened
// read-write is refused a second read-write open while that store lives; a read-only open
// needs an existing file. Inside a transaction a read-write store works on a private copy that
// Commit publishes, so that read-only stores of the same file see committed records only, as
// with SQLite. Handles count up per file and are never given twice.
// Thread safety: a volume may be used from any thread; each file is guarded by its own mutex,
// stores have none of their own (see record_store.h).

#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/mutex.h"
#include "platform/thread_annotations.h"
#include "stand_ins/key_value_storage/record_store.h"

namespace stand_in::key_value_storage {

// The records of one file, by name and by handle.
struct MemoryRecords {
  struct Record {
    RecordHandle handle;
    Bytes data;
  };
  std::map<Bytes, Record> by_name;
  std::map<RecordHandle, Bytes> name_of;
};

struct MemoryFile {
  platform::Mutex mutex;
  MemoryRecords committed ORU_GUARDED_BY(mutex);
  RecordHandle next_handle ORU_GUARDED_BY(mutex) = 1;
  std::atomic<bool> held_read_write{false};
};

class MemoryVolume {
 public:
  // A read-write open creates a missing file; kResultSharingViolation while it is held
  // read-write; a read-only open of a missing file gives kResultFileNotFound.
  [[nodiscard]] oru::ResultCode Open(const std::u16string& path, bool read_only,
                                     std::unique_ptr<RecordStore>* out);
  bool Exists(const std::u16string& path) const;

 private:
  mutable platform::Mutex mutex_;
  std::map<std::u16string, std::shared_ptr<MemoryFile>> files_ ORU_GUARDED_BY(mutex_);
};

class MemoryRecordStore final : public RecordStore {
 public:
  MemoryRecordStore(std::shared_ptr<MemoryFile> file, bool read_write);
  ~MemoryRecordStore() override;

  oru::ResultCode Insert(ByteView name, ByteView data, RecordHandle* handle) override;
  oru::ResultCode Update(ByteView name, ByteView data) override;
  oru::ResultCode Put(RecordHandle handle, ByteView data) override;
  oru::ResultCode Get(ByteView name, ByteSink& data, RecordHandle* handle) override;
  oru::ResultCode Remove(ByteView name) override;
  oru::ResultCode ListNames(std::vector<Bytes>* names) override;
  oru::ResultCode Begin() override;
  oru::ResultCode Commit() override;
  oru::ResultCode Rollback() override;
  bool InTransaction() const override { return working_.has_value(); }

 private:
  // The records that this store reads and writes now; file_->mutex must be held.
  MemoryRecords& CurrentUnlocked() ORU_REQUIRES(file_->mutex) {
    return working_ ? *working_ : file_->committed;
  }

  const std::shared_ptr<MemoryFile> file_;
  const bool read_write_;
  std::optional<MemoryRecords> working_;  // the private copy of an open transaction
};

}  // namespace stand_in::key_value_storage
