// record_store.h - the storage engine under a key-value database object: named records of bytes,
// each with a handle that is never given twice, and one transaction at a time.
//
// A store is the engine only: it checks neither arguments nor access rights and is not
// synchronised. The database object (database.h) does both and calls a store under its lock.
// Codes: kResultNotFound for an absent record, kResultFound when Insert meets an existing name;
// the engine's own failures map to the general and platform codes.

#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "oru/result_code.h"

namespace stand_in::key_value_storage {

using ByteView = std::span<const uint8_t>;
using Bytes = std::vector<uint8_t>;
using RecordHandle = uint64_t;

// Receives the bytes of a record; may throw (std::bad_alloc), which the store passes on.
struct ByteSink {
  virtual void Assign(ByteView bytes) = 0;

 protected:
  ~ByteSink() = default;
};

class RecordStore {
 public:
  virtual ~RecordStore() = default;

  [[nodiscard]] virtual oru::ResultCode Insert(ByteView name, ByteView data,
                                               RecordHandle* handle) = 0;
  [[nodiscard]] virtual oru::ResultCode Update(ByteView name, ByteView data) = 0;
  [[nodiscard]] virtual oru::ResultCode Put(RecordHandle handle, ByteView data) = 0;
  [[nodiscard]] virtual oru::ResultCode Get(ByteView name, ByteSink& data,
                                            RecordHandle* handle) = 0;
  [[nodiscard]] virtual oru::ResultCode Remove(ByteView name) = 0;
  // Every name, in ascending order of their bytes (unsigned, shorter first on a common prefix).
  [[nodiscard]] virtual oru::ResultCode ListNames(std::vector<Bytes>* names) = 0;

  [[nodiscard]] virtual oru::ResultCode Begin() = 0;
  [[nodiscard]] virtual oru::ResultCode Commit() = 0;
  [[nodiscard]] virtual oru::ResultCode Rollback() = 0;
  // Whether the engine has a transaction open; an engine may end one on its own after a
  // failure (the changes are then rolled back).
  virtual bool InTransaction() const = 0;
};

}  // namespace stand_in::key_value_storage
