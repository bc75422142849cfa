// key_value_storage.h - the key-value storage adapter: an oru::IStorage whose children are the
// records of a key-value database, each record one XML document.
//
// CreateChild inserts a record holding "<root></root>" and opens it; OpenChild opens an existing
// record; RemoveChild deletes one. A child is an XML storage of the factory over a node stream
// (MemoryIOAdapter) that holds the record's bytes and the CRC of the bytes last stored. Every
// write that reaches the stream, the adapter's Flush and the stream's last release write the
// bytes back with KeyValueDatabase::Put when their CRC differs; a failed write is traced and
// tried again at the next flush. The root has no values and its children cannot be listed:
// GetChild and GetChildCount to ReadValue answer 0x80000042. GetName answers "KvDbRoot".
//
// Thread safety: lock_ guards the set of open node streams; CreateChild, OpenChild, Flush and the
// release of a node take it, RemoveChild and GetName do not. A node stream (and the XML storage
// over it) is used by one thread at a time. The database is called on the callers' threads.
// Ownership: the adapter holds the database, the XML storage factory and the tracer; each node
// stream holds the adapter, so the adapter outlives its nodes; the open set does not count them.

#pragma once

#include <cstdint>
#include <set>

#include "kvs/key_value_database.h"
#include "oru/istorage.h"
#include "oru/itracer.h"
#include "oru/ixml_storage_factory.h"
#include "oru/memory_io.h"
#include "oru/objptr.h"
#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"
#include "oru/types/basic_string.h"
#include "platform/critical_section.h"
#include "platform/thread_annotations.h"

namespace tarvik::detail {

class KeyValueStorageAdapter final
    : public oru::SimpleObjectBase<oru::NoServiceStrategy, oru::IStorage> {
 public:
  class MemoryIOAdapter;

  // Takes a reference to each; the database and the factory must not be null.
  KeyValueStorageAdapter(kvs::KeyValueDatabase* database, oru::IXmlStorageFactory* factory,
                         oru::ITracer* tracer);
  ~KeyValueStorageAdapter() override;

  oru::ResultCode CreateChild(const char* name, oru::IStorage** out) noexcept override;
  oru::ResultCode RemoveChild(const char* name) noexcept override;
  oru::ResultCode GetChild(uint32_t index, oru::IStorage** out) noexcept override;
  oru::ResultCode OpenChild(const char* name, oru::IStorage** out) noexcept override;
  oru::ResultCode GetName(char* buffer, uint32_t* length) noexcept override;
  oru::ResultCode GetChildCount(uint32_t* count) noexcept override;
  oru::ResultCode GetChildName(uint32_t index, char* buffer, uint32_t* length) noexcept override;
  oru::ResultCode GetValueCount(uint32_t* count) noexcept override;
  oru::ResultCode GetValueName(uint32_t index, char* buffer, uint32_t* length) noexcept override;
  oru::ResultCode WriteValue(const char* name, const oru::Variant* value,
                             uint32_t flags) noexcept override;
  oru::ResultCode ReadValueAt(uint32_t index, oru::Variant* value,
                              uint32_t flags) noexcept override;
  oru::ResultCode ReadValue(const char* name, oru::Variant* value,
                            uint32_t flags) noexcept override;
  // Writes back every open node that changed; 0x80000059 when any of them failed.
  oru::ResultCode Flush() noexcept override;

  // The last release of a node stream: it leaves the open set and is flushed. Takes lock_, which
  // a node released inside CreateChild or OpenChild finds held by its own thread already.
  void ReleaseNode(MemoryIOAdapter* node) noexcept;

  kvs::KeyValueDatabase* database() const noexcept { return database_.get(); }
  oru::ITracer* tracer() const noexcept { return tracer_.get(); }

 private:
  using NodeRef = oru::objptr_t<MemoryIOAdapter>;

  // A node stream over a new record of the name, holding "<root></root>"; throws.
  NodeRef CreateNodeStream(const char* name);
  // A node stream over the existing record of the name; throws.
  NodeRef OpenNodeStream(const char* name);
  // Registers the stream and opens the XML storage over it.
  oru::ResultCode OpenDocumentUnlocked(const NodeRef& stream, oru::IStorage** out)
      ORU_REQUIRES(lock_);

  // Declaration order is release order reversed: tracer, open set, database, factory, lock.
  platform::CriticalSection lock_;
  const oru::objptr_t<oru::IXmlStorageFactory> factory_;
  const oru::objptr_t<kvs::KeyValueDatabase> database_;
  std::set<MemoryIOAdapter*> open_ ORU_GUARDED_BY(lock_);
  const oru::objptr_t<oru::ITracer> tracer_;
};

// A node stream: the memory stream over the record's own bytes, with Write and Flush that write
// changed bytes back to the database. Made with oru::CreateInstance (oru::SimpleObjectFactory).
class KeyValueStorageAdapter::MemoryIOAdapter
    : public oru::detail::MemoryIO<oru::detail::MemoryIOStorage> {
 public:
  MemoryIOAdapter() = default;
  ~MemoryIOAdapter();

  // Binds the stream to the record: handle, owner, name, tracer, the CRC of the bytes as they
  // were read, position 0.
  void Init(kvs::record_handle_t handle, KeyValueStorageAdapter* owner, const char* name,
            oru::ITracer* tracer);

  // The memory stream's Write; after a successful one, Flush, whose result it answers.
  oru::ResultCode Write(const void* buffer, uint32_t size, uint32_t* written) noexcept override;
  oru::ResultCode Flush() noexcept override;

  // The same as Flush, callable while the object is being destroyed.
  oru::ResultCode FlushNode() noexcept;

  oru::detail::ByteVector& record_bytes() noexcept { return record_bytes_; }
  const oru::types::string_t& name() const noexcept { return name_; }

 private:
  // Declaration order is release order reversed: tracer, bytes, name, owner.
  oru::objptr_t<KeyValueStorageAdapter> owner_;
  kvs::record_handle_t handle_ = 0;
  oru::types::string_t name_;
  oru::detail::ByteVector record_bytes_;
  uint32_t stored_crc_ = 0;
  oru::objptr_t<oru::ITracer> tracer_;
};

}  // namespace tarvik::detail

namespace tarvik::helpers {

// A new adapter over the database with one reference in *out. The tracer may be null. Fails
// with the code of the exception (an allocation failure) and leaves *out alone; 0x80000046 for
// a null database, factory or out pointer.
[[nodiscard]] oru::ResultCode CreateKeyValueStorageAdapter(kvs::KeyValueDatabase* database,
                                                           oru::IXmlStorageFactory* factory,
                                                           oru::ITracer* tracer,
                                                           oru::IStorage** out) noexcept;

}  // namespace tarvik::helpers
