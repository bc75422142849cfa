// storage_factory.h - IKeyValueStorageFactory over a way of opening record stores.
//
// OpenPrimary and OpenSecondary check their arguments, let the derived factory open the store
// (read-write or read-only) and hand out a Database over it. The SQLite file and the in-memory
// twin differ only in OpenStore.
// Thread safety: every member may be called from any thread (OpenStore must allow it).
// Ownership: holds a reference to the tracer that its databases trace through.

#pragma once

#include <memory>
#include <string>

#include "kvs/ikey_value_storage_factory.h"
#include "oru/itracer.h"
#include "oru/objptr.h"
#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"
#include "stand_ins/key_value_storage/record_store.h"

namespace stand_in::key_value_storage {

class StorageFactory
    : public oru::SimpleObjectBase<oru::NoServiceStrategy, kvs::IKeyValueStorageFactory> {
 public:
  oru::ResultCode OpenPrimary(const oru::types::wstring_t& path,
                              kvs::KeyValueDatabase** out) noexcept override;
  oru::ResultCode OpenSecondary(const oru::types::wstring_t& path,
                                kvs::KeyValueDatabase** out) noexcept override;

 protected:
  explicit StorageFactory(oru::ITracer* tracer) : tracer_(tracer) {}

  // Opens the store of the path (without a zero inside); *label names it in traces, *error
  // receives the engine's text on failure.
  [[nodiscard]] virtual oru::ResultCode OpenStore(const std::u16string& path, bool read_only,
                                                  std::unique_ptr<RecordStore>* store,
                                                  std::string* label, std::string* error) = 0;

 private:
  oru::ResultCode Open(const oru::types::wstring_t& path, bool read_only,
                       kvs::KeyValueDatabase** out) noexcept;

  const oru::objptr_t<oru::ITracer> tracer_;
};

}  // namespace stand_in::key_value_storage
