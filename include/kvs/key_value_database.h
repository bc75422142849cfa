// key_value_database.h - the record database of the key-value storage module, and its
// enumerator.
//
// A database holds records: a name and data, both byte strings of any content (names are passed
// without a terminating zero), and an 8-byte handle that the database gives when the record is
// made. Handles are never given twice, so a write through the handle of a removed record fails
// and never reaches another record. Update, Put, Get and Remove of an absent record answer
// 0x8000004c; Insert of an existing name 0x8000004d; a write to a database opened read-only
// 0x80000045; a null argument or a range that ends before it starts 0x80000046. Names and data
// longer than kMaxRecordBytes answer 0x8000005c.
//
// The object also answers oru::IStorageTransaction (istorage_transaction.h); outside a
// transaction every write is committed (durably, for a file) before it returns. It has no
// interface id of its own: it is the object's default interface (id 0).
// The fifth and seventh operations are not used by this system and answer 0x80000043.
// Thread safety: every member may be called from any thread.

#pragma once

#include <cstdint>

#include "oru/iobject.h"
#include "oru/types/vector.h"

namespace kvs {

// A range of bytes that the caller owns: [first, last). Two nulls are the empty range.
struct ByteRange {
  const uint8_t* first;
  const uint8_t* last;
};

using record_handle_t = uint64_t;
static_assert(sizeof(record_handle_t) == 8);

using byte_vector_t = oru::types::vector_t<uint8_t>;

inline constexpr uint64_t kMaxRecordBytes = 1000000000;

// Lists the names of a database's records, in ascending order of their bytes, as they were when
// the enumerator was made. It starts before the first record: Next answers 0 when it moves onto a
// record and 1 at the end; GetKey answers 0x8000006a while it stands on no record. The second
// and third operations are not used by this system and answer 0x80000043.
// Thread safety: every member may be called from any thread.
struct KeyValueEnumerator : oru::IObject {
  // Fills *key with the name of the current record.
  [[nodiscard]] virtual oru::ResultCode GetKey(byte_vector_t* key) = 0;
  [[nodiscard]] virtual oru::ResultCode UnusedSlot4() = 0;
  [[nodiscard]] virtual oru::ResultCode UnusedSlot5() = 0;
  [[nodiscard]] virtual oru::ResultCode Next() = 0;

 protected:
  ~KeyValueEnumerator() = default;
};

struct KeyValueDatabase : oru::IObject {
  // Makes a record; *handle (may be null) receives its handle.
  [[nodiscard]] virtual oru::ResultCode Insert(const ByteRange* name, const ByteRange* data,
                                               record_handle_t* handle) = 0;
  // Replaces the data of the named record.
  [[nodiscard]] virtual oru::ResultCode Update(const ByteRange* name, const ByteRange* data) = 0;
  // Replaces the data of the record with the handle.
  [[nodiscard]] virtual oru::ResultCode Put(const record_handle_t* handle,
                                            const ByteRange* data) = 0;
  // Fills *data with the named record's data and *handle (may be null) with its handle. On
  // failure *data is left as it was.
  [[nodiscard]] virtual oru::ResultCode Get(const ByteRange* name, byte_vector_t* data,
                                            record_handle_t* handle) = 0;
  [[nodiscard]] virtual oru::ResultCode UnusedSlot7() = 0;
  [[nodiscard]] virtual oru::ResultCode Remove(const ByteRange* name) = 0;
  [[nodiscard]] virtual oru::ResultCode UnusedSlot9() = 0;
  // A new enumerator over the names of all records, with one reference.
  [[nodiscard]] virtual oru::ResultCode CreateEnumerator(KeyValueEnumerator** out) = 0;

 protected:
  ~KeyValueDatabase() = default;
};

}  // namespace kvs
