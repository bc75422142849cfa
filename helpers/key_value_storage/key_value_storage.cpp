// key_value_storage.cpp - the adapter's own operations: children as records, and the flush of
// its open nodes.

#include "helpers/key_value_storage/key_value_storage.h"

#include <cstring>

#include "oru/catch_all.h"
#include "oru/exceptions.h"
#include "oru/objclient.h"
#include "oru/result.h"
#include "oru/sync/scoped_critical_section.h"
#include "oru/trace_stream.h"

namespace tarvik::detail {

namespace {

// Turns a child name into a database record, and that record into an XML document opened over a
// stream of its bytes. CreateChild and OpenChild take lock_, obtain a stream bound to the record's
// handle, register it in open_ and let the XML factory open it. The private helpers report
// database failures by throwing, and the noexcept entry points catch at their edge. Flush walks
// open_ to write changes back, and a stream's destructor comes back through ReleaseNode to leave
// that set.
constexpr char kSource[] = "helpers/key_value_storage/key_value_storage";
// Passed as the line of the thrown exception, so the two values tell a failed Insert from a failed
// Get.
constexpr int32_t kInsertLine = 157;
constexpr int32_t kGetLine = 168;

constexpr char kRootName[] = "KvDbRoot";
// Counts 8 characters and the zero, so 9.
constexpr uint32_t kRootNameLength = sizeof kRootName;  // with its terminating zero
constexpr char kNewDocument[] = "<root></root>";

// The terminating zero stays out of the key, so "abc" gives 3 bytes. The range only borrows the
// caller's string, which must outlive the database call using it.
kvs::ByteRange NameRange(const char* name) noexcept {
  const auto* first = reinterpret_cast<const uint8_t*>(name);
  return {first, first + std::strlen(name)};
}

[[noreturn]] void ThrowFailed(oru::ResultCode code, int32_t line) {
  throw oru::CheckResultFailedException(kSource, line, oru::types::wstring_t(), code);
}

}  // namespace

KeyValueStorageAdapter::KeyValueStorageAdapter(kvs::KeyValueDatabase* database,
                                               oru::IXmlStorageFactory* factory,
                                               oru::ITracer* tracer)
    : factory_(factory), database_(database), tracer_(tracer) {}

KeyValueStorageAdapter::~KeyValueStorageAdapter() = default;

// The name must be new: Insert refuses an existing one with 0x8000004d, which leaves here as an
// exception. The stream has no owner at that point, so its destructor does nothing.
KeyValueStorageAdapter::NodeRef KeyValueStorageAdapter::CreateNodeStream(const char* name) {
  NodeRef stream;
  oru::CreateInstance<MemoryIOAdapter>(nullptr, stream);
  oru::detail::ByteVector& bytes = stream->record_bytes();
  // Puts the 13 characters in without a terminating zero, so record and stream hold exactly the
  // document text.
  bytes.insert(bytes.end(), kNewDocument, kNewDocument + std::strlen(kNewDocument));
  const kvs::ByteRange key = NameRange(name);
  const kvs::ByteRange data{bytes.data(), bytes.data() + bytes.size()};
  kvs::record_handle_t handle = 0;
  const oru::ResultCode inserted = database_->Insert(&key, &data, &handle);
  if (oru::Failed(inserted)) ThrowFailed(inserted, kInsertLine);
  // Must follow the filling of the bytes, because Init takes their CRC as the stored one. A new
  // node therefore counts as unchanged until something is written.
  stream->Init(handle, this, name, tracer_.get());
  return stream;
}

KeyValueStorageAdapter::NodeRef KeyValueStorageAdapter::OpenNodeStream(const char* name) {
  NodeRef stream;
  oru::CreateInstance<MemoryIOAdapter>(nullptr, stream);
  const kvs::ByteRange key = NameRange(name);
  kvs::record_handle_t handle = 0;
  // Reads straight into the stream's own vector, the one that Init then checksums and binds.
  const oru::ResultCode got = database_->Get(&key, &stream->record_bytes(), &handle);
  if (oru::Failed(got)) ThrowFailed(got, kGetLine);
  stream->Init(handle, this, name, tracer_.get());
  return stream;
}

oru::ResultCode KeyValueStorageAdapter::OpenDocumentUnlocked(const NodeRef& stream,
                                                             oru::IStorage** out) {
  // The set holds a bare pointer and takes no reference. If the factory fails, the caller's stream
  // reference is the last one, and its release takes the entry out again through ReleaseNode.
  open_.insert(stream.get());
  return factory_->OpenDocument(stream.get(), oru::kXmlDocumentReadWrite, out);
}

oru::ResultCode KeyValueStorageAdapter::CreateChild(const char* name,
                                                    oru::IStorage** out) noexcept {
  if (!name || !out) return oru::kResultInvalidArgument;
  oru::ScopedCriticalSection lock(lock_);
  try {
    // The local reference goes at the end; the XML storage holds its own.
    return OpenDocumentUnlocked(CreateNodeStream(name), out);
  }
  ORU_CATCH_ALL_SILENTLY()
}

oru::ResultCode KeyValueStorageAdapter::OpenChild(const char* name, oru::IStorage** out) noexcept {
  if (!name || !out) return oru::kResultInvalidArgument;
  oru::ScopedCriticalSection lock(lock_);
  try {
    return OpenDocumentUnlocked(OpenNodeStream(name), out);
  }
  ORU_CATCH_ALL_SILENTLY()
}

// Does not look at open_: a stream still open on the record keeps its handle, and a later write of
// changed bytes through it fails with 0x8000004c.
oru::ResultCode KeyValueStorageAdapter::RemoveChild(const char* name) noexcept {
  if (!name) return oru::kResultInvalidArgument;
  const kvs::ByteRange key = NameRange(name);
  return database_->Remove(&key);
}

oru::ResultCode KeyValueStorageAdapter::GetName(char* buffer, uint32_t* length) noexcept {
  if (!length) return oru::kResultInvalidArgument;
  // On entry *length is the buffer's capacity, on return the needed 9. A capacity of 9 or more
  // gets the whole name, 1 to 8 just an empty string, and a null buffer only asks for the size;
  // the answer is 0 in each case.
  if (buffer && *length >= kRootNameLength) {
    std::memcpy(buffer, kRootName, kRootNameLength);
  } else if (buffer && *length > 0) {
    buffer[0] = '\0';
  }
  *length = kRootNameLength;
  return 0;
}

// Like the operations after it down to ReadValue, this neither checks nor writes its arguments, so
// an out parameter keeps its old content.
oru::ResultCode KeyValueStorageAdapter::GetChild(uint32_t, oru::IStorage**) noexcept {
  return oru::kResultNotSupported;
}
oru::ResultCode KeyValueStorageAdapter::GetChildCount(uint32_t*) noexcept {
  return oru::kResultNotSupported;
}
oru::ResultCode KeyValueStorageAdapter::GetChildName(uint32_t, char*, uint32_t*) noexcept {
  return oru::kResultNotSupported;
}
oru::ResultCode KeyValueStorageAdapter::GetValueCount(uint32_t*) noexcept {
  return oru::kResultNotSupported;
}
oru::ResultCode KeyValueStorageAdapter::GetValueName(uint32_t, char*, uint32_t*) noexcept {
  return oru::kResultNotSupported;
}
oru::ResultCode KeyValueStorageAdapter::WriteValue(const char*, const oru::Variant*,
                                                   uint32_t) noexcept {
  return oru::kResultNotSupported;
}
oru::ResultCode KeyValueStorageAdapter::ReadValueAt(uint32_t, oru::Variant*, uint32_t) noexcept {
  return oru::kResultNotSupported;
}
oru::ResultCode KeyValueStorageAdapter::ReadValue(const char*, oru::Variant*, uint32_t) noexcept {
  return oru::kResultNotSupported;
}

// Holds lock_ for the whole walk, so no stream can enter or leave the set while it is iterated.
oru::ResultCode KeyValueStorageAdapter::Flush() noexcept {
  oru::ScopedCriticalSection lock(lock_);
  oru::Trace(tracer_, oru::kTraceParameter, "[perf] Flushing root key-value storage adapter (",
             static_cast<uint32_t>(open_.size()), " nodes) ...");
  bool failed = false;
  for (MemoryIOAdapter* node : open_) {
    const oru::ResultCode flushed = node->FlushNode();
    // One failure does not end the walk: if the second of three nodes fails, the third is still
    // written and the result is kResultMediaError. The node's own code appears only in the trace.
    if (oru::Succeeded(flushed)) continue;
    failed = true;
    oru::Trace(tracer_, oru::kTraceError, "IStorage::Flush() ", oru::trace::Result{flushed},
               " for storage '", node->name(), "'");
  }
  oru::Trace(tracer_, oru::kTraceParameter, "[perf] Root key-value storage adapter flushed.");
  return failed ? oru::kResultMediaError : oru::kResultNoError;
}

// Runs from the body of the stream's destructor, while its bytes, handle and owner reference still
// exist. That reference also keeps this adapter and lock_ alive until the call has returned.
void KeyValueStorageAdapter::ReleaseNode(MemoryIOAdapter* node) noexcept {
  oru::ScopedCriticalSection lock(lock_);
  // Does nothing for a stream that was bound but never registered, as when the insertion into the
  // set threw.
  open_.erase(node);
  // A failure is traced by the node and cannot be reported to anyone here.
  (void)node->FlushNode();
}

}  // namespace tarvik::detail

namespace tarvik::helpers {

oru::ResultCode CreateKeyValueStorageAdapter(kvs::KeyValueDatabase* database,
                                             oru::IXmlStorageFactory* factory, oru::ITracer* tracer,
                                             oru::IStorage** out) noexcept {
  if (!database || !factory || !out) return oru::kResultInvalidArgument;
  try {
    // The smart pointer holds the reference until detach hands it to the caller without releasing
    // it.
    oru::objptr_t<oru::IStorage> adapter(
        new detail::KeyValueStorageAdapter(database, factory, tracer));
    *out = adapter.detach();
    return 0;
  }
  ORU_CATCH_ALL_SILENTLY()
}

}  // namespace tarvik::helpers
