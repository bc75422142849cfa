// settings_cache.cpp - the settings cache: clones in memory, XML documents in the database.

#include "settings_manager/source/settings_cache.h"

#include <algorithm>

#include "helpers/common/make_blob_storage.h"
#include "helpers/common/prefix_tracer.h"
#include "helpers/common/serializer.h"
#include "oru/allocator.h"
#include "oru/exceptions.h"
#include "oru/objclient.h"
#include "oru/result.h"
#include "oru/trace_stream.h"
#include "settings_manager/source/settings_cache_error.h"
#include "settings_manager/source/settings_source.h"
#include "settings_manager/source/settings_storage_transaction.h"

namespace tarvik::settings_manager {

namespace {

// Keeps settings by key in memory and writes changed ones to a key-value database as serialized
// documents. Set stores a clone with its serialized bytes and marks it dirty; Get answers from
// memory and loads a section from the database on a miss. Changes reach the database only in
// Flush, which writes the dirty items' bytes in one transaction and then marks them clean.
// Serialization on the way in and deserialization on the way out both go through a blob storage
// laid over a byte vector.
constexpr char kTracerPrefix[] = "cache: ";

// A locator may answer success without an object; that is no interface either.
template <class I>
void RequireInterface(oru::IServiceLocator* locator, oru::objptr_t<I>& out) {
  oru::GetInterface(locator, out);
  if (!out) {
    throw oru::SystemException(oru::detail::kObjClientSource, oru::detail::kGetInterfaceLine,
                               u"Can't get interface", oru::kResultInterfaceNotSupported);
  }
}

kvs::ByteRange Range(const uint8_t* data, uint32_t size) noexcept {
  return {data, data + size};
}

// The range covers the characters without a terminator and points into the key, so the key must
// outlive its use.
kvs::ByteRange Range(const oru::types::string_t& key) noexcept {
  return Range(reinterpret_cast<const uint8_t*>(key.data()), key.size());
}

// Two records are the same when they have the same length and bytes (two empty ones too), so
// settings that differ only where the serializer writes nothing count as the same.
bool SameBytes(const oru::detail::ByteVector& a, const oru::detail::ByteVector& b) noexcept {
  return a.size() == b.size() && std::equal(a.data(), a.data() + a.size(), b.data());
}

}  // namespace

SettingsCache::SettingsCache(oru::IServiceLocator* locator, kvs::KeyValueDatabase* database,
                             oru::IAllocator* allocator)
    : tracer_(new helpers::PrefixTracer(locator, kTracerPrefix)),
      database_(database),
      allocator_(allocator) {
  // Both lookups throw when they find nothing, so a constructed cache has its factory and
  // serializer and later methods use them unchecked.
  RequireInterface(locator, xml_factory_);
  RequireInterface(locator, serializer_);
}

bool SettingsCache::Set(const oru::types::string_t& key,
                        const oru::anydescrptr_holder_t<>& object) {
  oru::Trace(tracer_, oru::kTraceProgress, "[perf] set settings '", key, "'");
  // Serializing comes before any change to items_, so a failure here leaves the cache as it was.
  oru::detail::ByteVector record = SerializeToBlob(object.view());
  const auto found = items_.find(key);
  if (found != items_.end()) {
    SettingsCacheItem& item = found->second;
    // A dirty item still has the bytes of its last Set, so they are compared directly. Flush
    // empties the record of a clean item, so its settings must be serialized again for the
    // comparison.
    const bool same = item.dirty ? SameBytes(record, item.record)
                                 : SameBytes(record, SerializeToBlob(item.settings.view()));
    if (same) return false;
    // The clone is made first: should it fail, the item stays as it was.
    oru::anydescrptr_holder_t<> clone(object, allocator_.get());
    item.settings = std::move(clone);
    item.record = std::move(record);
    item.dirty = true;
    return true;
  }
  // A key not yet in memory is stored as dirty without asking the database, so Set returns true
  // here even if the same bytes are already stored.
  SettingsCacheItem item{oru::anydescrptr_holder_t<>(object, allocator_.get()), true,
                         std::move(record)};
  items_.emplace(key, std::move(item));
  return true;
}

bool SettingsCache::Get(const oru::types::string_t& key, oru::anydescrptr_holder_t<>* out) {
  const auto found = items_.find(key);
  oru::Trace(tracer_, oru::kTraceDetail, "get settings '", key, "' from ",
             found != items_.end() ? "cache" : "storage");
  if (found != items_.end()) {
    *out = found->second.settings;
    return true;
  }
  SettingsCacheItem item;
  // A missing section is not remembered: nothing is added to items_, and the next Get for the key
  // asks the database again.
  if (!LoadSection(key, item.settings)) return false;
  *out = item.settings;
  items_.emplace(key, std::move(item));
  return true;
}

bool SettingsCache::LoadSection(const oru::types::string_t& key,
                                oru::anydescrptr_holder_t<>& holder) {
  // Declared before the storage that works on it, so that it is destroyed after that storage, also
  // when deserializing throws.
  kvs::byte_vector_t bytes{oru::Allocator<uint8_t>(allocator_.get())};
  const kvs::ByteRange name = Range(key);
  kvs::record_handle_t handle = 0;
  const oru::ResultCode got = database_->Get(&name, &bytes, &handle);
  // Absence is a normal answer and leaves the holder untouched; any other failure is thrown with
  // the key and the code.
  if (got == oru::kResultNotFound) return false;
  if (oru::Failed(got)) {
    detail::SettingsCacheError error(u"failed to load section from key-value storage", key, got);
    error.SetLocation(detail::kSettingsCacheSource, detail::kLoadSectionLine);
    throw error;
  }
  oru::objptr_t<oru::IStorage> storage;
  helpers::MakeBlobStorage(xml_factory_.get(), &bytes, storage);
  helpers::DeserializeToHolder(holder, serializer_.get(), storage.get());
  return true;
}

void SettingsCache::Flush() {
  oru::Trace(tracer_, oru::kTraceParameter, "[perf] flush (", static_cast<uint32_t>(items_.size()),
             " items in cache)");
  // An exception from a write below leaves this scope before Commit and before the flags are
  // cleared, so the items stay dirty and the next Flush writes them again.
  detail::SettingsStorageTransaction transaction(database_.get(), tracer_.get(),
                                                 &rollback_pending_);
  transaction.Begin();
  for (const auto& [key, item] : items_) {
    if (!item.dirty) continue;
    // The bytes made by Set are written as they are, so nothing is serialized during the
    // transaction.
    oru::Trace(tracer_, oru::kTraceDetail, "[perf] flushing item '", key, "'");
    UpdateSection(key, item.record);
  }
  transaction.Commit();
  // Flags and records may go only once Commit has returned; clearing them earlier would lose the
  // changes if it threw. Items that were already clean pass through unchanged in effect.
  for (auto& entry : items_) {
    entry.second.dirty = false;
    entry.second.record = oru::detail::ByteVector();
  }
}

void SettingsCache::UpdateSection(const oru::types::string_t& key,
                                  const oru::detail::ByteVector& record) {
  const kvs::ByteRange name = Range(key);
  const kvs::ByteRange data = Range(record.data(), record.size());
  // Update is tried first and Insert only when the key has no record yet, so a first flush of a
  // new key makes two calls and later ones make one. The check below covers whichever call came
  // last.
  oru::ResultCode written = database_->Update(&name, &data);
  if (written == oru::kResultNotFound) {
    kvs::record_handle_t handle = 0;
    written = database_->Insert(&name, &data, &handle);
  }
  if (oru::Failed(written)) {
    detail::SettingsCacheError error(u"key-value storage section update failed", key, written);
    error.SetLocation(detail::kSettingsCacheSource, detail::kUpdateSectionLine);
    throw error;
  }
}

oru::detail::ByteVector SettingsCache::SerializeToBlob(const oru::anydescrptr_t& object) {
  // The storage writes into this vector, so the vector is declared first and outlives it on every
  // path, including a throw from Serialize.
  oru::detail::ByteVector blob{oru::Allocator<unsigned char>(allocator_.get())};
  oru::objptr_t<oru::IStorage> storage;
  helpers::MakeBlobStorage(xml_factory_.get(), &blob, storage);
  helpers::Serialize(serializer_.get(), storage.get(), object);
  // The document would land in the blob when the storage goes, but a write that fails there
  // cannot be seen, and a short blob would be stored or compared as if it were the settings.
  const oru::ResultCode flushed = storage->Flush();
  if (oru::Failed(flushed)) {
    throw oru::CheckResultFailedException(__FILE__, __LINE__, oru::types::wstring_t(), flushed);
  }
  // The storage is let go before the blob is returned, so it no longer refers to the vector when
  // that is handed to the caller.
  storage.reset();
  return blob;
}

}  // namespace tarvik::settings_manager
