// kvs_backend.cpp - the SQLite and the memory backend behind one face, and the short calls.

#include "tests/stand_ins/key_value_storage/kvs_backend.h"

#include <stdexcept>

#include "stand_ins/host/service_locator.h"
#include "stand_ins/key_value_storage/memory_storage_factory.h"
#include "tests/stand_ins/key_value_storage/kvs_module.h"
#include "tests/support/temp_folder.h"

namespace oru_test {

namespace {

// The factory's code lives in the loaded module and the factory was made on the locator, so it
// must go before both. The reset in the destructor does this, and the order of the members, module
// first and factory last, agrees with it.
class SqliteBackend final : public KvsBackend {
 public:
  explicit SqliteBackend(oru::ITracer* tracer) : locator_(nullptr, tracer) {
    // Runs in the body, when the module is loaded and the locator is fully built.
    factory_ = module_.CreateFactory(&locator_);
  }
  ~SqliteBackend() override { factory_.reset(); }
  kvs::IKeyValueStorageFactory* factory() override { return factory_.get(); }
  std::u16string Path(const std::string& name) const override {
    return folder_.Wide(name + ".kvdb");
  }

 private:
  KvsModule module_;
  TempFolder folder_;
  stand_in::host::ServiceLocator locator_;
  oru::objptr_t<kvs::IKeyValueStorageFactory> factory_;
};

class MemoryBackend final : public KvsBackend {
 public:
  // The locator is declared before the factory, so it already exists when its address is passed to
  // Create.
  explicit MemoryBackend(oru::ITracer* tracer)
      : locator_(nullptr, tracer),
        factory_(stand_in::key_value_storage::MemoryStorageFactory::Create(&locator_)) {}
  ~MemoryBackend() override { factory_.reset(); }
  kvs::IKeyValueStorageFactory* factory() override { return factory_.get(); }
  std::u16string Path(const std::string& name) const override {
    // The name "db" gives \memory\db.kvdb. Each char is widened on its own, without decoding, so
    // names should be plain ASCII.
    return u"\\memory\\" + std::u16string(name.begin(), name.end()) + u".kvdb";
  }

 private:
  stand_in::host::ServiceLocator locator_;
  oru::objptr_t<stand_in::key_value_storage::MemoryStorageFactory> factory_;
};

}  // namespace

oru::ResultCode KvsBackend::OpenPrimary(const std::string& name,
                                        oru::objptr_t<kvs::KeyValueDatabase>* db) {
  return factory()->OpenPrimary(FrameworkPath(Path(name)), db->put());
}

oru::ResultCode KvsBackend::OpenSecondary(const std::string& name,
                                          oru::objptr_t<kvs::KeyValueDatabase>* db) {
  return factory()->OpenSecondary(FrameworkPath(Path(name)), db->put());
}

std::unique_ptr<KvsBackend> MakeSqliteBackend(oru::ITracer* tracer) {
  return std::make_unique<SqliteBackend>(tracer);
}

std::unique_ptr<KvsBackend> MakeMemoryBackend(oru::ITracer* tracer) {
  return std::make_unique<MemoryBackend>(tracer);
}

oru::types::wstring_t FrameworkPath(const std::u16string& path) {
  // The length is passed on, so a zero character inside the path is kept and does not cut it
  // short. The storage tests need this for their path with a zero inside.
  return oru::types::wstring_t(path.data(), path.size());
}

// The range borrows the bytes and ends one past the last: "abc" gives a range of 3, and an empty
// view gives two equal pointers. It must not outlive the string behind the view.
kvs::ByteRange Range(std::string_view bytes) {
  const auto* first = reinterpret_cast<const uint8_t*>(bytes.data());
  return {first, first + bytes.size()};
}

oru::ResultCode Insert(kvs::KeyValueDatabase* db, std::string_view name, std::string_view data,
                       kvs::record_handle_t* handle) {
  const kvs::ByteRange key = Range(name), value = Range(data);
  return db->Insert(&key, &value, handle);
}

oru::ResultCode Update(kvs::KeyValueDatabase* db, std::string_view name, std::string_view data) {
  const kvs::ByteRange key = Range(name), value = Range(data);
  return db->Update(&key, &value);
}

oru::ResultCode Put(kvs::KeyValueDatabase* db, kvs::record_handle_t handle, std::string_view data) {
  const kvs::ByteRange value = Range(data);
  // The handle goes by address, here that of this function's own copy, which is valid only during
  // the call.
  return db->Put(&handle, &value);
}

oru::ResultCode Get(kvs::KeyValueDatabase* db, std::string_view name, std::string* data,
                    kvs::record_handle_t* handle) {
  const kvs::ByteRange key = Range(name);
  kvs::byte_vector_t bytes;
  const oru::ResultCode code = db->Get(&key, &bytes, handle);
  // The caller's string is left as it was when the read fails. A null pointer is allowed for tests
  // that want only the result code.
  if (code == 0 && data) data->assign(bytes.begin(), bytes.end());
  return code;
}

oru::ResultCode Remove(kvs::KeyValueDatabase* db, std::string_view name) {
  const kvs::ByteRange key = Range(name);
  return db->Remove(&key);
}

std::vector<std::string> Names(kvs::KeyValueDatabase* db) {
  oru::objptr_t<kvs::KeyValueEnumerator> enumerator;
  if (db->CreateEnumerator(enumerator.put()) != 0) throw std::runtime_error("CreateEnumerator");
  std::vector<std::string> names;
  // Next comes before the first GetKey, since a new enumerator does not yet stand on a record.
  // With no records the loop body never runs and the list is empty.
  while (enumerator->Next() == 0) {
    kvs::byte_vector_t key;
    if (enumerator->GetKey(&key) != 0) throw std::runtime_error("GetKey");
    names.emplace_back(key.begin(), key.end());
  }
  return names;
}

// The interface belongs to the same database object, so writes made through db between Begin and
// Commit are part of the transaction. A missing interface throws, so callers can use the result
// unchecked.
oru::objptr_t<oru::IStorageTransaction> Transaction(kvs::KeyValueDatabase* db) {
  oru::objptr_t<oru::IStorageTransaction> transaction;
  if (db->QueryInterface(oru::IStorageTransaction::kIid, transaction.put_void()) != 0) {
    throw std::runtime_error("no IStorageTransaction");
  }
  return transaction;
}

}  // namespace oru_test
