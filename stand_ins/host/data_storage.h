// data_storage.h - storage::IDataStorage as a host keeps the files of an update category, for
// tests, benchmarks and the demo host: in memory (MemoryDataStorage) or over a real folder
// (FolderDataStorage), each with the two optional digest faces.
//
// Both forms share DataStorageBase: OpenFile takes mode 0 only (else 0x80000046), a missing file
// answers 0x80010102, and tests can make the listing, or the opening of one file, answer a
// chosen failure; both count the calls of OpenFile. The digest faces are answered only when
// offered: IStreamDigestProvider gives the first 16 bytes of the SHA-256 of the stream's content
// (from its beginning; the stream is left at its end), IPathDigestProvider the digest that the
// test recorded for the path in the storage's manifest (0x80010102 for a path without one).
// Both are deliberately not MD5, so that a test sees whose digest named a copy. FailDigests
// makes both answer a chosen failure.
//
// MemoryDataStorage: files added with their bytes, listed in the order they were added; the
// whole storage for the folder "", the files below "folder\" (or "folder/") otherwise; a stream
// reads a copy of the file's bytes, so it outlives the storage and later changes.
// FolderDataStorage: the files below its folder; a stream reads the file itself through the
// platform file layer (so the fault injector reaches it); listed recursively with "\" between
// folders, in the order of the platform's enumeration. Paths that are absolute or climb with
// ".." are refused with 0x80000046: a storage hands out only what lies in it.
// Thread safety: every member may be called from any thread; one mutex guards the settings,
// the manifest and the memory form's files.

#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "oru/objptr.h"
#include "oru/result_code.h"
#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"
#include "storage/idata_storage.h"
#include "storage/idigest_provider.h"

namespace stand_in::host {

class DataStorageBase
    : public oru::SimpleObjectBase<oru::NoServiceStrategy, storage::IDataStorage,
                                   storage::IStreamDigestProvider, storage::IPathDigestProvider> {
 public:
  using Digest = std::array<uint8_t, storage::kDigestSize>;

  // From now on ListFiles answers the code (0: works again).
  void FailListing(oru::ResultCode code) ORU_EXCLUDES(mutex_);
  // From now on opening the file answers the code (0: works again).
  void FailOpen(const std::u16string& name, oru::ResultCode code) ORU_EXCLUDES(mutex_);
  // The calls of OpenFile so far.
  uint32_t OpenCount() const { return opens_.load(); }

  // Whether QueryInterface answers the stream and the path digest faces.
  void OfferDigests(bool stream, bool path) ORU_EXCLUDES(mutex_);
  // The digest that the path face answers for the file.
  void SetPathDigest(const std::u16string& name, const Digest& digest) ORU_EXCLUDES(mutex_);
  // From now on both faces answer the code (0: they work again).
  void FailDigests(oru::ResultCode code) ORU_EXCLUDES(mutex_);
  // The digest that the stream face gives for these bytes.
  static Digest StreamDigestOf(const std::string& bytes);

  oru::ResultCode OpenFile(const oru::types::wstring_t& path, uint32_t mode, oru::IIO** out) final
      ORU_EXCLUDES(mutex_);
  oru::ResultCode ListFiles(const oru::types::wstring_t& folder,
                            oru::types::vector_t<storage::DataStorageEntry>* out) final
      ORU_EXCLUDES(mutex_);
  oru::ResultCode DigestStream(oru::IIO* stream, uint8_t (&digest)[storage::kDigestSize]) final
      ORU_EXCLUDES(mutex_);
  oru::ResultCode DigestPath(const oru::types::wstring_t& path,
                             uint8_t (&digest)[storage::kDigestSize]) final ORU_EXCLUDES(mutex_);
  oru::ResultCode QueryInterfaceImpl(oru::iid_t iid, void** out) noexcept final
      ORU_EXCLUDES(mutex_);

 protected:
  DataStorageBase() = default;

  // The form's own opening of a file and listing below a folder ("" the whole storage), after
  // the checks and the planned failures; the listing appends to out.
  virtual oru::ResultCode OpenListedFile(const std::u16string& name, oru::IIO** out) = 0;
  virtual oru::ResultCode ListBelow(const std::u16string& folder,
                                    oru::types::vector_t<storage::DataStorageEntry>& out) = 0;

  mutable platform::Mutex mutex_;

 private:
  oru::ResultCode listing_failure_ ORU_GUARDED_BY(mutex_) = 0;
  std::map<std::u16string, oru::ResultCode> open_failures_ ORU_GUARDED_BY(mutex_);
  bool offers_stream_digest_ ORU_GUARDED_BY(mutex_) = false;
  bool offers_path_digest_ ORU_GUARDED_BY(mutex_) = false;
  std::map<std::u16string, Digest> manifest_ ORU_GUARDED_BY(mutex_);
  oru::ResultCode digest_failure_ ORU_GUARDED_BY(mutex_) = 0;
  std::atomic<uint32_t> opens_{0};
};

class MemoryDataStorage final : public DataStorageBase {
 public:
  // A new, empty storage with one reference.
  static oru::objptr_t<MemoryDataStorage> Create();

  // Adds a file, or replaces the bytes of one of that name (keeping its place in the list).
  void AddFile(const std::u16string& name, std::string bytes) ORU_EXCLUDES(mutex_);

 private:
  MemoryDataStorage() = default;

  oru::ResultCode OpenListedFile(const std::u16string& name, oru::IIO** out) override
      ORU_EXCLUDES(mutex_);
  oru::ResultCode ListBelow(const std::u16string& folder,
                            oru::types::vector_t<storage::DataStorageEntry>& out) override
      ORU_EXCLUDES(mutex_);

  std::vector<std::pair<std::u16string, std::string>> files_ ORU_GUARDED_BY(mutex_);
};

class FolderDataStorage final : public DataStorageBase {
 public:
  // A storage over the folder (a framework path), with one reference.
  static oru::objptr_t<FolderDataStorage> Create(std::u16string folder);

 private:
  explicit FolderDataStorage(std::u16string folder) : folder_(std::move(folder)) {}

  oru::ResultCode OpenListedFile(const std::u16string& name, oru::IIO** out) override;
  oru::ResultCode ListBelow(const std::u16string& folder,
                            oru::types::vector_t<storage::DataStorageEntry>& out) override;

  const std::u16string folder_;
};

}  // namespace stand_in::host
