// data_storage.cpp - the in-memory data storage and the streams over copies of its files.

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
  oru::detail::ByteVector bytes;
};

std::u16string_view View(const oru::types::wstring_t& text) {
  return {text.data(), text.size()};
}

bool IsBelow(std::u16string_view name, std::u16string_view folder) {
  if (folder.empty()) return true;
  return name.size() > folder.size() && name.substr(0, folder.size()) == folder &&
         (name[folder.size()] == u'\\' || name[folder.size()] == u'/');
}

}  // namespace

oru::objptr_t<MemoryDataStorage> MemoryDataStorage::Create() {
  return oru::objptr_t<MemoryDataStorage>(new MemoryDataStorage());
}

void MemoryDataStorage::AddFile(const std::u16string& name, std::string bytes) {
  const auto same = [&](const auto& file) { return file.first == name; };
  const auto found = std::find_if(files_.begin(), files_.end(), same);
  if (found != files_.end()) {
    found->second = std::move(bytes);
  } else {
    files_.emplace_back(name, std::move(bytes));
  }
}

void MemoryDataStorage::FailOpen(const std::u16string& name, ResultCode code) {
  if (code == 0) {
    open_failures_.erase(name);
  } else {
    open_failures_[name] = code;
  }
}

ResultCode MemoryDataStorage::OpenFile(const oru::types::wstring_t& path, uint32_t mode,
                                       oru::IIO** out) {
  try {
    ++opens_;
    if (!out || mode != 0) return oru::kResultInvalidArgument;
    const std::u16string name(View(path));
    const auto failure = open_failures_.find(name);
    if (failure != open_failures_.end()) return failure->second;
    const auto same = [&](const auto& file) { return file.first == name; };
    const auto found = std::find_if(files_.begin(), files_.end(), same);
    if (found == files_.end()) return oru::kResultFileNotFound;

    oru::Object<CopyStream, oru::SimpleObjectFactory>* stream = nullptr;
    const ResultCode created = oru::SimpleObjectFactory::CreateObject<CopyStream>(&stream);
    if (oru::Failed(created)) return created;
    oru::objptr_t<oru::IIO> held = oru::objptr_t<oru::IIO>::attach(stream);
    const std::string& bytes = found->second;
    stream->bytes.resize(static_cast<uint32_t>(bytes.size()));
    if (!bytes.empty()) std::memcpy(stream->bytes.data(), bytes.data(), bytes.size());
    stream->Bind(&stream->bytes);
    *out = held.detach();
    return 0;
  }
  ORU_CATCH_ALL_SILENTLY()
}

ResultCode MemoryDataStorage::ListFiles(const oru::types::wstring_t& folder,
                                        oru::types::vector_t<storage::DataStorageEntry>* out) {
  try {
    if (!out) return oru::kResultInvalidArgument;
    if (oru::Failed(listing_failure_)) return listing_failure_;
    oru::types::vector_t<storage::DataStorageEntry> listed;
    for (const auto& [name, bytes] : files_) {
      if (!IsBelow(name, View(folder))) continue;
      listed.push_back({oru::types::wstring_t(name.data(), name.size())});
    }
    for (storage::DataStorageEntry& entry : listed) out->push_back(std::move(entry));
    return 0;
  }
  ORU_CATCH_ALL_SILENTLY()
}

}  // namespace stand_in::host
