// settings_cache.h - the write-back cache of services' current settings over the settings
// storage.
//
// Every item is a settings object held by value (a clone, made with the cache's allocator or,
// for a loaded one, the serializer's) and a dirty flag. Set stores a clone and marks the item
// dirty unless the new settings serialize to the same XML as the cached ones; the XML it made
// for that comparison is kept with the dirty item and is what the flush writes, so that a flush
// costs the database's writes and not a serialization of every item. Get answers from memory,
// loading a record on first use (an absent record is not cached, so a later one is found);
// Flush writes every dirty item, in key order, in one storage transaction and clears the flags
// (and drops the kept XML) once it committed. A failed flush rolls the transaction back and leaves
// every flag set, so the next flush writes the same items again. LoadSection reads a record
// straight from the database (factory settings and levels go that way and are never cached).
// Records hold the bytes of the XML document that the serializer writes for the object under a
// root element "root". Items are never evicted.
//
// Failures throw: SettingsCacheError for the database's, oru::CheckResultFailedException for
// the transaction's, oru::BadQueryInterfaceException when the database has no transaction, and
// what the XML storage or the serializer throws.
// Thread safety: none; the settings manager calls every member under its lock.
// Ownership: holds the database, the XML storage factory, the serializer, the allocator and a
// prefixed tracer ("cache: "), released after the items.

#pragma once

#include <map>

#include "kvs/key_value_database.h"
#include "oru/anydescrptr.h"
#include "oru/iallocator.h"
#include "oru/iserializer.h"
#include "oru/iservice_locator.h"
#include "oru/itracer.h"
#include "oru/ixml_storage_factory.h"
#include "oru/memory_io.h"
#include "oru/objptr.h"
#include "oru/types/basic_string.h"

namespace tarvik::settings_manager {

struct SettingsCacheItem {
  oru::anydescrptr_holder_t<> settings;
  bool dirty = false;  // changed since the last committed flush
  // While dirty: the record of the settings, made when they were set; empty when clean.
  oru::detail::ByteVector record;
};

class SettingsCache {
 public:
  // Takes the tracer, the XML storage factory and the serializer from the locator (throws
  // oru::SystemException "Can't get interface" when one is missing) and a reference to the
  // database. Clones are made with the allocator.
  SettingsCache(oru::IServiceLocator* locator, kvs::KeyValueDatabase* database,
                oru::IAllocator* allocator);
  SettingsCache(const SettingsCache&) = delete;
  SettingsCache& operator=(const SettingsCache&) = delete;

  // Whether the item changed (and is dirty now).
  bool Set(const oru::types::string_t& key, const oru::anydescrptr_holder_t<>& object);
  // Whether there are settings; *out then holds a clone of them.
  bool Get(const oru::types::string_t& key, oru::anydescrptr_holder_t<>* out);
  // Reads the record into the holder (into its object when it has one); false when there is no
  // record, the holder then unchanged.
  bool LoadSection(const oru::types::string_t& key, oru::anydescrptr_holder_t<>& holder);
  void Flush();

  oru::ITracer* tracer() const noexcept { return tracer_.get(); }
  size_t size() const noexcept { return items_.size(); }

 private:
  void UpdateSection(const oru::types::string_t& key, const oru::detail::ByteVector& record);
  // The XML document of the object, as the record holds it.
  oru::detail::ByteVector SerializeToBlob(const oru::anydescrptr_t& object);

  // Declaration order is release order reversed: items, then the serializer, the XML storage
  // factory, the database and the tracer.
  oru::objptr_t<oru::ITracer> tracer_;
  oru::objptr_t<kvs::KeyValueDatabase> database_;
  oru::objptr_t<oru::IXmlStorageFactory> xml_factory_;
  oru::objptr_t<oru::ISerializer> serializer_;
  oru::objptr_t<oru::IAllocator> allocator_;
  std::map<oru::types::string_t, SettingsCacheItem> items_;
  bool rollback_pending_ = false;  // a failed rollback left the last transaction open
};

}  // namespace tarvik::settings_manager
