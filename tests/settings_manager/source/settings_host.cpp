/*
 * Builds the services that a settings manager asks its locator for, and turns test structures into
 * the bytes of a settings record and back. The constructor makes the descriptor registry, the XML
 * storage factory and the serializer, and registers them and the timer under fixed keys; the
 * destructor takes those entries out again. Record and Parse work with the very factory and
 * serializer objects that the locator offers to a manager. Failed steps are reported with EXPECT,
 * so they fail the running test without ending it.
 */
#include "tests/settings_manager/source/settings_host.h"

#include <gtest/gtest.h>

#include "helpers/common/make_blob_storage.h"
#include "helpers/common/serializer.h"
#include "oru/idescriptor_registry.h"
#include "oru/object.h"
#include "oru/result.h"
#include "settings_manager/source/settings_manager_factory.h"
#include "stand_ins/service_module/registry/descriptor_registry.h"
#include "stand_ins/service_module/serializer/serializer.h"
#include "stand_ins/service_module/xml/xml_storage_factory.h"
#include "tests/stand_ins/service_module/descriptor_list.h"

namespace oru_test {

namespace {
template <class T, class I>
oru::objptr_t<I> Make(oru::IServiceLocator* locator) {
  oru::Object<T, oru::SimpleObjectFactory>* object = nullptr;
  EXPECT_EQ(oru::SimpleObjectFactory::CreateObject<T>(&object, locator), 0);
  // attach takes over the reference that came with the new object; adding another here would keep
  // the object alive for good.
  return oru::objptr_t<I>::attach(object);
}
}  // namespace

// Derives the other fields from the level, so different levels give unequal objects: 7 gives
// enabled true and retries 21, 8 gives enabled false and retries 24.
ServiceSettings MakeSettings(uint32_t level, const char16_t* title) {
  ServiceSettings settings;
  settings.level = level;
  settings.enabled = level % 2 == 1;
  settings.title = title;
  settings.retries = level * 3;
  return settings;
}

void PrintTo(const ServiceSettings& settings, std::ostream* out) {
  *out << "{level " << settings.level << ", enabled " << settings.enabled << ", title '";
  for (char16_t c : settings.title) *out << (c < 0x80 ? static_cast<char>(c) : '?');
  *out << "', retries " << settings.retries << "}";
}

// The reference points into the object that the holder views, so it must not be used after that
// object is gone.
const ServiceSettings& As(const oru::anydescrptr_holder_t<>& holder) {
  EXPECT_EQ(holder.descriptor(), oru::DescriptorOf<ServiceSettings>());
  return *static_cast<const ServiceSettings*>(holder.object());
}

SettingsHost::SettingsHost() : timer(stand_in::host::ManualTimer::Create()) {
  // The registry needs no locator and comes first. The others are made on the locator, each after
  // the services before it are registered, so a lookup during construction finds them.
  registry = Make<stand_in::service_module::DescriptorRegistry, oru::IMetaRegistry>(nullptr);
  oru::objptr_t<oru_test::DescriptorList> list(
      new oru_test::DescriptorList({oru::DescriptorOf<ServiceSettings>()}));
  EXPECT_EQ(registry->Add(list.get()), 0);
  locator.RegisterService(oru::IDescriptorRegistry::kIid, kRegistryKey, registry.get());
  xml = Make<stand_in::service_module::XmlStorageFactory, oru::IXmlStorageFactory>(&locator);
  locator.RegisterService(oru::IXmlStorageFactory::kIid, kXmlKey, xml.get());
  serializer = Make<stand_in::service_module::Serializer, oru::ISerializer>(&locator);
  locator.RegisterService(oru::ISerializer::kIid, kSerializerKey, serializer.get());
  SetTimer(timer.get());
}

SettingsHost::~SettingsHost() {
  // Runs while the service pointers and the locator are all still alive, since members are
  // destroyed only after this body.
  for (oru::service_key_t key : {kTimerKey, kRegistryKey, kXmlKey, kSerializerKey}) {
    locator.UnregisterService(key);
  }
}

void SettingsHost::AddDescriptor(const oru::SerObjDescriptor* descriptor) {
  oru::objptr_t<oru_test::DescriptorList> list(new oru_test::DescriptorList({descriptor}));
  EXPECT_EQ(registry->Add(list.get()), 0);
}

void SettingsHost::SetTimer(oru::ITimer* replacement) {
  // The key may have no entry here: the constructor calls this before any timer is registered. A
  // null replacement leaves the host without a timer.
  locator.UnregisterService(kTimerKey);
  if (replacement) locator.RegisterService(oru::ITimer::kIid, kTimerKey, replacement);
}

oru::objptr_t<tarvik::settings_manager::ISettingsManager> SettingsHost::CreateManager(
    kvs::KeyValueDatabase* database, uint32_t flush_delay_ms) {
  oru::objptr_t<tarvik::settings_manager::ISettingsManagerFactory> factory;
  EXPECT_EQ(
      oru::LocatorObjectFactory::CreateInstance<tarvik::settings_manager::SettingsManagerFactory>(
          &locator, factory.put()),
      0);
  oru::objptr_t<tarvik::settings_manager::ISettingsManager> manager;
  // Without a factory the test has already failed, and the caller gets a null manager.
  if (factory) {
    EXPECT_EQ(factory->CreateSettingsManager(database, flush_delay_ms, manager.put()), 0);
  }
  return manager;
}

oru::objptr_t<tarvik::settings_manager::IFactorySettingsProvider> SettingsHost::Factory(
    tarvik::settings_manager::ISettingsManager* manager) {
  // The provider is another interface of the manager and holds its own reference, so the manager
  // lives until both are released.
  oru::objptr_t<tarvik::settings_manager::IFactorySettingsProvider> provider;
  EXPECT_EQ(manager->QueryInterface(tarvik::settings_manager::IFactorySettingsProvider::kIid,
                                    provider.put_void()),
            0);
  return provider;
}

std::string SettingsHost::Record(const ServiceSettings& settings) {
  oru::detail::ByteVector blob;
  {
    // The storage writes into the blob and is released at the end of this block, before the bytes
    // are copied out.
    oru::objptr_t<oru::IStorage> storage;
    tarvik::helpers::MakeBlobStorage(xml.get(), &blob, storage);
    tarvik::helpers::Serialize(serializer.get(), storage.get(), View(settings).view());
  }
  return std::string(blob.begin(), blob.end());
}

ServiceSettings SettingsHost::Parse(const std::string& record) {
  oru::detail::ByteVector blob;
  blob.insert(blob.end(), record.begin(), record.end());
  ServiceSettings settings;
  // The view refers to the local object, so the fields are read straight into it, and a field that
  // the record lacks keeps its default.
  oru::anydescrptr_holder_t<> view = View(settings);
  oru::objptr_t<oru::IStorage> storage;
  tarvik::helpers::MakeBlobStorage(xml.get(), &blob, storage);
  tarvik::helpers::DeserializeToHolder(view, serializer.get(), storage.get());
  return settings;
}

// Counts records, not occurrences within one; an empty fragment matches every record of the level.
size_t SettingsHost::CountTraces(uint32_t level, const std::string& fragment) const {
  size_t count = 0;
  for (const std::string& text : tracer.Texts(level)) {
    if (text.find(fragment) != std::string::npos) ++count;
  }
  return count;
}

}  // namespace oru_test
