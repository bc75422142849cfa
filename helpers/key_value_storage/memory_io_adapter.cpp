// memory_io_adapter.cpp - the node stream of the key-value storage adapter: a record's bytes
// in memory, written back to the database when their CRC shows a change.

#include "helpers/key_value_storage/key_value_storage.h"
#include "helpers/key_value_storage/node_crc.h"
#include "oru/result.h"
#include "oru/trace_stream.h"

namespace tarvik::detail {

KeyValueStorageAdapter::MemoryIOAdapter::~MemoryIOAdapter() {
  // A stream that was never bound was never registered and has nothing to write.
  if (owner_) owner_->ReleaseNode(this);
}

void KeyValueStorageAdapter::MemoryIOAdapter::Init(kvs::record_handle_t handle,
                                                   KeyValueStorageAdapter* owner, const char* name,
                                                   oru::ITracer* tracer) {
  name_ = name;
  handle_ = handle;
  owner_ = oru::objptr_t<KeyValueStorageAdapter>(owner);
  tracer_ = oru::objptr_t<oru::ITracer>(tracer);
  stored_crc_ = NodeCrc(record_bytes_.data(), record_bytes_.size());
  Bind(&record_bytes_);
}

oru::ResultCode KeyValueStorageAdapter::MemoryIOAdapter::Write(const void* buffer, uint32_t size,
                                                               uint32_t* written) noexcept {
  const oru::ResultCode code = MemoryIO::Write(buffer, size, written);
  if (oru::Failed(code)) return code;
  return FlushNode();
}

oru::ResultCode KeyValueStorageAdapter::MemoryIOAdapter::Flush() noexcept {
  return FlushNode();
}

oru::ResultCode KeyValueStorageAdapter::MemoryIOAdapter::FlushNode() noexcept {
  const uint32_t crc = NodeCrc(record_bytes_.data(), record_bytes_.size());
  if (crc == stored_crc_) {
    oru::Trace(tracer_, oru::kTraceParameter, "[perf] Key-value storage node '", name_,
               "' has not changed, don't flush it");
    return 0;
  }
  oru::Trace(tracer_, oru::kTraceParameter, "[perf] Flush key-value storage node '", name_, "'");
  const kvs::ByteRange data{record_bytes_.data(), record_bytes_.data() + record_bytes_.size()};
  const oru::ResultCode put = owner_->database()->Put(&handle_, &data);
  if (oru::Failed(put)) {
    // The stored CRC stays, so the next flush tries again.
    oru::Trace(tracer_, oru::kTraceError, "Key-value storage node '", name_, "' flush ",
               oru::trace::Result{put});
    return put;
  }
  stored_crc_ = crc;
  return put;
}

}  // namespace tarvik::detail
