// data_storage.h - an in-memory storage::IDataStorage: the files of an update category as a host
// would keep them, for tests and benchmarks.
//
// Files are added with their bytes and listed in the order they were added. ListFiles lists the
// whole storage for the folder "" and the files below "folder\" (or "folder/") otherwise;
// OpenFile (mode 0 only, else 0x80000046) hands out a stream over a copy of the file's bytes, so
// a stream outlives the storage and later changes. A missing file answers 0x80010102. Tests can
// make the listing, or the opening of one file, answer a chosen failure.
// Thread safety: none; one thread at a time, like the storages it stands in for. AddRef and
// Release may be called on any thread.

#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "oru/objptr.h"
#include "oru/result_code.h"
#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"
#include "storage/idata_storage.h"

namespace stand_in::host {

class MemoryDataStorage final
    : public oru::SimpleObjectBase<oru::NoServiceStrategy, storage::IDataStorage> {
 public:
  // A new, empty storage with one reference.
  static oru::objptr_t<MemoryDataStorage> Create();

  // Adds a file, or replaces the bytes of one of that name (keeping its place in the list).
  void AddFile(const std::u16string& name, std::string bytes);
  // From now on ListFiles answers the code (0: works again).
  void FailListing(oru::ResultCode code) { listing_failure_ = code; }
  // From now on opening the file answers the code (0: works again).
  void FailOpen(const std::u16string& name, oru::ResultCode code);
  // The calls of OpenFile so far.
  uint32_t OpenCount() const { return opens_; }

  oru::ResultCode OpenFile(const oru::types::wstring_t& path, uint32_t mode,
                           oru::IIO** out) override;
  oru::ResultCode ListFiles(const oru::types::wstring_t& folder,
                            oru::types::vector_t<storage::DataStorageEntry>* out) override;

 private:
  MemoryDataStorage() = default;

  std::vector<std::pair<std::u16string, std::string>> files_;
  std::map<std::u16string, oru::ResultCode> open_failures_;
  oru::ResultCode listing_failure_ = 0;
  uint32_t opens_ = 0;
};

}  // namespace stand_in::host
