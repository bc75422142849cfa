// data_storage.cpp - what both data storage forms share (checks, planned failures, the digest
// faces), and the in-memory form with its streams over copies of its files.

#include "stand_ins/host/data_storage.h"

#include <algorithm>
#include <cstring>

#include "oru/catch_all.h"
#include "oru/memory_io.h"
#include "oru/object.h"
#include "oru/result.h"

namespace stand_in::host {

namespace {

using oru::ResultCode;

// A memory stream that owns the bytes it reads.
class CopyStream : public oru::detail::MemoryIO<oru::detail::MemoryIOStorage> {
 public:
  // The stream reads from this member, so the buffer lives exactly as long as the stream does.
  oru::detail::ByteVector bytes;
};

// The view carries its length, so nothing here depends on a terminating zero; it is valid only
// while the text it came from is unchanged.
std::u16string_view View(const oru::types::wstring_t& text) {
  return {text.data(), text.size()};
}

// A separator must follow the folder's name, so a shared prefix is not enough: for folder "ab",
// the name "ab\c" has a separator at index 2 and is below it, while "abc\d" has "c" there and is
// not. A name equal to the folder is not below it either.
bool IsBelow(std::u16string_view name, std::u16string_view folder) {
  if (folder.empty()) return true;
  return name.size() > folder.size() && name.substr(0, folder.size()) == folder &&
         (name[folder.size()] == u'\\' || name[folder.size()] == u'/');
}

}  // namespace

void DataStorageBase::FailListing(ResultCode code) {
  platform::MutexLock lock(mutex_);
  listing_failure_ = code;
}

void DataStorageBase::FailOpen(const std::u16string& name, ResultCode code) {
  platform::MutexLock lock(mutex_);
  // Code 0 removes the entry instead of storing it, because OpenFile answers whatever it finds in
  // the map without looking at the value.
  if (code == 0) {
    open_failures_.erase(name);
  } else {
    open_failures_[name] = code;
  }
}

void DataStorageBase::OfferDigests(bool stream, bool path) {
  platform::MutexLock lock(mutex_);
  offers_stream_digest_ = stream;
  offers_path_digest_ = path;
}

void DataStorageBase::SetPathDigest(const std::u16string& name, const Digest& digest) {
  platform::MutexLock lock(mutex_);
  manifest_[name] = digest;
}

void DataStorageBase::FailDigests(ResultCode code) {
  platform::MutexLock lock(mutex_);
  digest_failure_ = code;
}

ResultCode DataStorageBase::OpenFile(const oru::types::wstring_t& path, uint32_t mode,
                                     oru::IIO** out) {
  try {
    // Counted before the checks, so refused calls and planned failures are part of OpenCount too.
    ++opens_;
    if (!out || mode != 0) return oru::kResultInvalidArgument;
    const std::u16string name(View(path));
    {
      // The lock ends with this block, before OpenListedFile runs: the memory form takes the same
      // mutex there.
      platform::MutexLock lock(mutex_);
      const auto failure = open_failures_.find(name);
      if (failure != open_failures_.end()) return failure->second;
    }
    return OpenListedFile(name, out);
  }
  ORU_CATCH_ALL_SILENTLY()
}

ResultCode DataStorageBase::ListFiles(const oru::types::wstring_t& folder,
                                      oru::types::vector_t<storage::DataStorageEntry>* out) {
  try {
    if (!out) return oru::kResultInvalidArgument;
    {
      platform::MutexLock lock(mutex_);
      if (oru::Failed(listing_failure_)) return listing_failure_;
    }
    // The form lists into a local vector, so a listing that fails halfway leaves the caller's
    // vector as it was.
    oru::types::vector_t<storage::DataStorageEntry> listed;
    const ResultCode code = ListBelow(std::u16string(View(folder)), listed);
    if (oru::Failed(code)) return code;
    // Entries are appended; what the caller already had in the vector stays in front of them.
    for (storage::DataStorageEntry& entry : listed) out->push_back(std::move(entry));
    return 0;
  }
  ORU_CATCH_ALL_SILENTLY()
}

ResultCode DataStorageBase::DigestPath(const oru::types::wstring_t& path,
                                       uint8_t (&digest)[storage::kDigestSize]) {
  platform::MutexLock lock(mutex_);
  // A planned failure comes before the manifest, so it is answered even for a path that has no
  // digest recorded.
  if (oru::Failed(digest_failure_)) return digest_failure_;
  // Paths are compared as exact text: a digest recorded for "a\b" is not found under "a/b" or
  // "A\b".
  const auto found = manifest_.find(std::u16string(View(path)));
  if (found == manifest_.end()) return oru::kResultFileNotFound;
  std::copy(found->second.begin(), found->second.end(), digest);
  return 0;
}

ResultCode DataStorageBase::QueryInterfaceImpl(oru::iid_t iid, void** out) noexcept {
  {
    platform::MutexLock lock(mutex_);
    // Only the two digest faces can be held back. A face that is not offered gets the same kind of
    // answer as one the object lacks, and the setting is read at each query, so a face handed out
    // earlier keeps working after OfferDigests withdraws it.
    if ((iid == storage::IStreamDigestProvider::kIid && !offers_stream_digest_) ||
        (iid == storage::IPathDigestProvider::kIid && !offers_path_digest_)) {
      return oru::kResultInterfaceNotSupported;
    }
  }
  return SimpleObjectBase::QueryInterfaceImpl(iid, out);
}

oru::objptr_t<MemoryDataStorage> MemoryDataStorage::Create() {
  return oru::objptr_t<MemoryDataStorage>(new MemoryDataStorage());
}

void MemoryDataStorage::AddFile(const std::u16string& name, std::string bytes) {
  platform::MutexLock lock(mutex_);
  // A linear search over a vector keeps the order in which files were added, which is also the
  // order ListBelow gives; a map would sort them.
  const auto same = [&](const auto& file) { return file.first == name; };
  const auto found = std::find_if(files_.begin(), files_.end(), same);
  if (found != files_.end()) {
    found->second = std::move(bytes);
  } else {
    files_.emplace_back(name, std::move(bytes));
  }
}

ResultCode MemoryDataStorage::OpenListedFile(const std::u16string& name, oru::IIO** out) {
  oru::Object<CopyStream, oru::SimpleObjectFactory>* stream = nullptr;
  const ResultCode created = oru::SimpleObjectFactory::CreateObject<CopyStream>(&stream);
  if (oru::Failed(created)) return created;
  // The holder takes over the new stream's reference, so returning early for a missing file
  // releases it; only detach at the end passes that reference to the caller.
  oru::objptr_t<oru::IIO> held = oru::objptr_t<oru::IIO>::attach(stream);
  {
    platform::MutexLock lock(mutex_);
    const auto same = [&](const auto& file) { return file.first == name; };
    const auto found = std::find_if(files_.begin(), files_.end(), same);
    if (found == files_.end()) return oru::kResultFileNotFound;
    const std::string& bytes = found->second;
    stream->bytes.resize(static_cast<uint32_t>(bytes.size()));
    // An empty file skips the copy, since memcpy must not be given a null pointer even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(stream->bytes.data(), bytes.data(), bytes.size());
  }
  // Bound only after the bytes are in place, as the resize above may move the buffer. No lock is
  // needed any more: from here on the stream uses only its own copy.
  stream->Bind(&stream->bytes);
  *out = held.detach();
  return 0;
}

ResultCode MemoryDataStorage::ListBelow(const std::u16string& folder,
                                        oru::types::vector_t<storage::DataStorageEntry>& out) {
  platform::MutexLock lock(mutex_);
  for (const auto& [name, bytes] : files_) {
    if (!IsBelow(name, folder)) continue;
    out.push_back({oru::types::wstring_t(name.data(), name.size())});
  }
  return 0;
}

}  // namespace stand_in::host
