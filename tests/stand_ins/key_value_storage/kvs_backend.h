// kvs_backend.h - the two key-value database backends behind one face, and short calls for
// tests: std::string names and data in place of byte ranges and vectors.
//
// The SQLite backend loads key_value_storage.dll (a real module, real files in a temporary
// folder); the memory backend is the in-memory twin linked into the test. Both factories trace
// into the given tracer. Release every database before the backend goes.

#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kvs/ikey_value_storage_factory.h"
#include "oru/istorage_transaction.h"
#include "oru/itracer.h"
#include "oru/objptr.h"
#include "oru/types/basic_string.h"

namespace oru_test {

class KvsBackend {
 public:
  virtual ~KvsBackend() = default;
  virtual kvs::IKeyValueStorageFactory* factory() = 0;
  // A path for the named database file of this backend.
  virtual std::u16string Path(const std::string& name) const = 0;

  oru::ResultCode OpenPrimary(const std::string& name, oru::objptr_t<kvs::KeyValueDatabase>* db);
  oru::ResultCode OpenSecondary(const std::string& name, oru::objptr_t<kvs::KeyValueDatabase>* db);
};

std::unique_ptr<KvsBackend> MakeSqliteBackend(oru::ITracer* tracer = nullptr);
std::unique_ptr<KvsBackend> MakeMemoryBackend(oru::ITracer* tracer = nullptr);

// A path as the framework's wide string.
oru::types::wstring_t FrameworkPath(const std::u16string& path);
kvs::ByteRange Range(std::string_view bytes);

oru::ResultCode Insert(kvs::KeyValueDatabase* db, std::string_view name, std::string_view data,
                       kvs::record_handle_t* handle = nullptr);
oru::ResultCode Update(kvs::KeyValueDatabase* db, std::string_view name, std::string_view data);
oru::ResultCode Put(kvs::KeyValueDatabase* db, kvs::record_handle_t handle, std::string_view data);
oru::ResultCode Get(kvs::KeyValueDatabase* db, std::string_view name, std::string* data,
                    kvs::record_handle_t* handle = nullptr);
oru::ResultCode Remove(kvs::KeyValueDatabase* db, std::string_view name);
// Every name, through an enumerator, in its order.
std::vector<std::string> Names(kvs::KeyValueDatabase* db);
oru::objptr_t<oru::IStorageTransaction> Transaction(kvs::KeyValueDatabase* db);

}  // namespace oru_test
