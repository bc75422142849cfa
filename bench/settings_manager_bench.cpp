// settings_manager_bench.cpp - the settings manager's two costs that matter:
//   get_cached_settings_50_fields  a GetSettings served from the cache, against a plain copy of
//                                  the same 50-field structure;
//   flush_1000_dirty_items         a flush of 1,000 changed services' settings to a SQLite file
//                                  of key_value_storage.dll, against the same record updates
//                                  (the same bytes) in SQLite alone, one transaction each.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "bench/settings50.h"
#include "helpers/common/make_blob_storage.h"
#include "helpers/common/serializer.h"
#include "kvs/ikey_value_storage_factory.h"
#include "oru/idescriptor_registry.h"
#include "oru/imeta_registry.h"
#include "oru/object.h"
#include "settings_manager/source/settings_manager.h"
#include "settings_manager/source/settings_manager_factory.h"
#include "stand_ins/host/service_locator.h"
#include "stand_ins/host/tracer.h"
#include "stand_ins/service_module/registry/descriptor_registry.h"
#include "stand_ins/service_module/serializer/serializer.h"
#include "stand_ins/service_module/xml/xml_storage_factory.h"
#include "tests/stand_ins/service_module/descriptor_list.h"

namespace {

using bench::Settings50;
using Holder = oru::anydescrptr_holder_t<>;

constexpr int kItems = 1000;

// The host's plain heap, as a product host gives it.
class HeapAllocator final : public oru::IAllocator {
 public:
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  oru::ResultCode QueryInterface(oru::iid_t iid, void** out) override {
    if (iid != 0 && iid != oru::IAllocator::kIid) return oru::kResultInterfaceNotSupported;
    *out = static_cast<oru::IAllocator*>(this);
    return 0;
  }
  void* Alloc(uint32_t size) override { return std::malloc(size); }
  void* Realloc(void* block, uint32_t size) override { return std::realloc(block, size); }
  void Free(void* block) override { std::free(block); }
};

template <class T, class I>
oru::objptr_t<I> Make(oru::IServiceLocator* locator) {
  oru::Object<T, oru::SimpleObjectFactory>* object = nullptr;
  if (oru::SimpleObjectFactory::CreateObject<T>(&object, locator) != 0) std::abort();
  return oru::objptr_t<I>::attach(object);
}

// The host's services for a settings manager; no timer, the benchmark flushes by itself.
struct Host {
  Host() {
    registry = Make<stand_in::service_module::DescriptorRegistry, oru::IMetaRegistry>(nullptr);
    oru::objptr_t<oru_test::DescriptorList> list(
        new oru_test::DescriptorList({oru::DescriptorOf<Settings50>()}));
    if (registry->Add(list.get()) != 0) std::abort();
    locator.RegisterService(oru::IDescriptorRegistry::kIid, 1, registry.get());
    xml = Make<stand_in::service_module::XmlStorageFactory, oru::IXmlStorageFactory>(&locator);
    locator.RegisterService(oru::IXmlStorageFactory::kIid, 2, xml.get());
    serializer = Make<stand_in::service_module::Serializer, oru::ISerializer>(&locator);
    locator.RegisterService(oru::ISerializer::kIid, 3, serializer.get());
  }
  ~Host() {
    for (oru::service_key_t key : {1, 2, 3}) locator.UnregisterService(key);
  }

  oru::objptr_t<tarvik::settings_manager::SettingsManager> CreateManager(
      kvs::KeyValueDatabase* database) {
    oru::objptr_t<tarvik::settings_manager::ISettingsManagerFactory> factory;
    oru::objptr_t<tarvik::settings_manager::ISettingsManager> manager;
    if (oru::LocatorObjectFactory::CreateInstance<tarvik::settings_manager::SettingsManagerFactory>(
            &locator, factory.put()) != 0 ||
        factory->CreateSettingsManager(database, 30000, manager.put()) != 0) {
      std::abort();
    }
    return oru::objptr_t<tarvik::settings_manager::SettingsManager>(
        static_cast<tarvik::settings_manager::SettingsManager*>(manager.get()));
  }

  // The bytes of the record that the manager writes for the object.
  std::string Record(const Settings50& settings) {
    oru::detail::ByteVector blob;
    {
      oru::objptr_t<oru::IStorage> storage;
      tarvik::helpers::MakeBlobStorage(xml.get(), &blob, storage);
      tarvik::helpers::Serialize(
          serializer.get(), storage.get(),
          {const_cast<Settings50*>(&settings), oru::DescriptorOf<Settings50>()});
    }
    return std::string(blob.begin(), blob.end());
  }

  HeapAllocator allocator;
  stand_in::host::Tracer tracer{oru::kTraceWarning};  // a product's threshold: no detail records
  stand_in::host::ServiceLocator locator{&allocator, &tracer};
  oru::objptr_t<oru::IMetaRegistry> registry;
  oru::objptr_t<oru::IXmlStorageFactory> xml;
  oru::objptr_t<oru::ISerializer> serializer;
};

using bench::Folder;

oru::objptr_t<kvs::KeyValueDatabase> OpenFile(const std::string& file) {
  oru::objptr_t<kvs::KeyValueDatabase> database;
  if (bench::LoadKeyValueStorageFactory()->OpenPrimary(bench::WidePath(file), database.put()) !=
      0) {
    throw std::runtime_error("no key-value database");
  }
  return database;
}

Settings50 Sample(uint32_t generation, int item) {
  Settings50 settings;
  bench::Fill(settings);
  settings.u00 = generation;
  settings.u01 = static_cast<uint32_t>(item);
  return settings;
}

std::u16string ServiceName(int item) {
  const std::string name = "service" + std::to_string(item);
  return std::u16string(name.begin(), name.end());
}

void GetCached_Ours(benchmark::State& state) {
  Host host;
  Folder folder;
  auto database = OpenFile(folder.File("get.kvdb"));
  auto manager = host.CreateManager(database.get());
  Settings50 settings = Sample(1, 0);
  const oru::types::wstring_t name(u"Scanner");
  if (manager->SetSettings(name, Holder(&settings, oru::DescriptorOf<Settings50>())) != 0) {
    state.SkipWithError("SetSettings");
  }
  Holder out;
  for (auto _ : state) {
    if (manager->GetSettings(name, &out) != 0) state.SkipWithError("GetSettings");
    benchmark::DoNotOptimize(out.object());
  }
}

void GetCached_Base(benchmark::State& state) {
  const Settings50 settings = Sample(1, 0);
  for (auto _ : state) {
    auto* copy = new Settings50(settings);
    benchmark::DoNotOptimize(copy);
    delete copy;
  }
}

void Flush1000_Ours(benchmark::State& state) {
  Host host;
  Folder folder;
  auto database = OpenFile(folder.File("ours.kvdb"));
  auto manager = host.CreateManager(database.get());
  std::vector<oru::types::wstring_t> names;
  for (int i = 0; i < kItems; ++i) names.emplace_back(ServiceName(i).c_str());
  uint32_t generation = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++generation;
    for (int i = 0; i < kItems; ++i) {
      Settings50 settings = Sample(generation, i);
      if (manager->SetSettings(names[i], Holder(&settings, oru::DescriptorOf<Settings50>())) != 0) {
        state.SkipWithError("SetSettings");
      }
    }
    state.ResumeTiming();
    manager->FlushStorage();
  }
  if (!host.tracer.Texts(oru::kTraceError).empty()) state.SkipWithError("the flush failed");
  manager.reset();
  state.SetItemsProcessed(state.iterations() * kItems);
}

void Check(int rc, benchmark::State& state, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE) state.SkipWithError(what);
}

void Flush1000_Base(benchmark::State& state) {
  Host host;
  Folder folder;
  const std::string file = folder.File("base.db");
  sqlite3* db = nullptr;
  Check(sqlite3_open_v2(file.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr),
        state, "open");
  Check(sqlite3_exec(db,
                     "PRAGMA synchronous=FULL; PRAGMA journal_mode=DELETE; CREATE TABLE records "
                     "(handle INTEGER PRIMARY KEY AUTOINCREMENT, name BLOB NOT NULL UNIQUE, data "
                     "BLOB NOT NULL)",
                     nullptr, nullptr, nullptr),
        state, "create");
  std::vector<std::string> keys;
  for (int i = 0; i < kItems; ++i) {
    keys.push_back("service" + std::to_string(i) + "/settings");
    const std::string data = host.Record(Sample(0, i));
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO records (name, data) VALUES (?1, ?2)", -1, &insert,
                       nullptr);
    sqlite3_bind_blob(insert, 1, keys.back().data(), static_cast<int>(keys.back().size()),
                      SQLITE_STATIC);
    sqlite3_bind_blob(insert, 2, data.data(), static_cast<int>(data.size()), SQLITE_STATIC);
    Check(sqlite3_step(insert), state, "insert");
    sqlite3_finalize(insert);
  }
  sqlite3_stmt* update = nullptr;
  Check(
      sqlite3_prepare_v2(db, "UPDATE records SET data = ?2 WHERE name = ?1", -1, &update, nullptr),
      state, "prepare");
  uint32_t generation = 0;
  std::vector<std::string> records(kItems);
  for (auto _ : state) {
    state.PauseTiming();
    ++generation;
    for (int i = 0; i < kItems; ++i) records[i] = host.Record(Sample(generation, i));
    state.ResumeTiming();
    Check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), state, "begin");
    for (int i = 0; i < kItems; ++i) {
      sqlite3_bind_blob(update, 1, keys[i].data(), static_cast<int>(keys[i].size()), SQLITE_STATIC);
      sqlite3_bind_blob(update, 2, records[i].data(), static_cast<int>(records[i].size()),
                        SQLITE_STATIC);
      Check(sqlite3_step(update), state, "update");
      sqlite3_reset(update);
    }
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), state, "commit");
  }
  sqlite3_finalize(update);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kItems);
}

}  // namespace

BENCHMARK(GetCached_Ours)->Name("get_cached_settings_50_fields/ours");
BENCHMARK(GetCached_Base)->Name("get_cached_settings_50_fields/base");
BENCHMARK(Flush1000_Ours)->Name("flush_1000_dirty_items/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Flush1000_Base)->Name("flush_1000_dirty_items/base")->Unit(benchmark::kMillisecond);
