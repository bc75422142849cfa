// settings_bench_host.h - what the settings benchmarks share: the host's services for a
// settings manager over the stand-in service module (descriptor registry with Settings50, XML
// storage factory, serializer) on the plain heap, without a timer, and the settings file of
// key_value_storage.dll. Failures abort or throw std::runtime_error. One thread at a time.

#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "bench/bench_files.h"
#include "bench/settings50.h"
#include "helpers/common/make_blob_storage.h"
#include "helpers/common/serializer.h"
#include "kvs/key_value_database.h"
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

namespace bench {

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
inline oru::objptr_t<I> Make(oru::IServiceLocator* locator) {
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

// The settings file, opened for writing.
inline oru::objptr_t<kvs::KeyValueDatabase> OpenFile(const std::string& file) {
  oru::objptr_t<kvs::KeyValueDatabase> database;
  if (bench::LoadKeyValueStorageFactory()->OpenPrimary(bench::WidePath(file), database.put()) !=
      0) {
    throw std::runtime_error("no key-value database");
  }
  return database;
}

}  // namespace bench
