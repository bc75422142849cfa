// storage_factory.h - IKeyValueStorageFactory over a way of opening record stores.
//
// OpenPrimary and OpenSecondary check their arguments, let the derived factory open the store
// (read-write or read-only) and hand out a Database over it. The SQLite file and the in-memory
// twin differ only in OpenStore.
// Made an object by oru::Object (the module's static factory, or Create of the twin); built with
// a locator, it keeps the locator's tracer (when it has one) for itself and its databases.
// Thread safety: every member may be called from any thread (OpenStore must allow it).

#pragma once

#include <memory>
#include <string>

#include "kvs/ikey_value_storage_factory.h"
#include "oru/interface_list.h"
#include "oru/iservice_locator.h"
#include "oru/itracer.h"
#include "oru/objptr.h"
#include "oru/service_strategy.h"
#include "stand_ins/key_value_storage/record_store.h"

namespace stand_in::key_value_storage {

class StorageFactory : public kvs::IKeyValueStorageFactory,
                       public oru::ObjectRootEx<oru::NoServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<kvs::IKeyValueStorageFactory>;

  oru::ResultCode OpenPrimary(const oru::types::wstring_t& path,
                              kvs::KeyValueDatabase** out) noexcept override;
  oru::ResultCode OpenSecondary(const oru::types::wstring_t& path,
                                kvs::KeyValueDatabase** out) noexcept override;

 protected:
  explicit StorageFactory(oru::IServiceLocator* locator);
  ~StorageFactory() = default;

  // Opens the store of the path (without a zero inside); *label names it in traces, *error
  // receives the engine's text on failure.
  [[nodiscard]] virtual oru::ResultCode OpenStore(const std::u16string& path, bool read_only,
                                                  std::unique_ptr<RecordStore>* store,
                                                  std::string* label, std::string* error) = 0;

 private:
  oru::ResultCode Open(const oru::types::wstring_t& path, bool read_only,
                       kvs::KeyValueDatabase** out) noexcept;

  oru::objptr_t<oru::ITracer> tracer_;
};

}  // namespace stand_in::key_value_storage
