// settings_host.h - what a settings manager needs of its host, for the settings tests: a
// counting allocator, a capturing tracer, the service module's XML storage factory, serializer
// and descriptor registry, and a manual timer, all behind one locator.
//
// ServiceSettings is the structure that the tests store; Record serializes an object into the
// bytes that a settings record holds, so that tests can seed records as another writer would.
// One thread at a time, except where a test hands the manager to threads of its own.

#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "kvs/key_value_database.h"
#include "oru/anydescrptr.h"
#include "oru/imeta_registry.h"
#include "oru/iserializer.h"
#include "oru/ixml_storage_factory.h"
#include "oru/objptr.h"
#include "oru/ser_describe.h"
#include "oru/types/basic_string.h"
#include "stand_ins/host/counting_allocator.h"
#include "stand_ins/host/manual_timer.h"
#include "stand_ins/host/service_locator.h"
#include "stand_ins/host/tracer.h"
#include "tarvik/settings_manager/ifactory_settings_provider.h"
#include "tarvik/settings_manager/isettings_manager.h"

namespace oru_test {

struct ServiceSettings {
  uint32_t level = 0;
  bool enabled = false;
  oru::types::wstring_t title;
  uint32_t retries = 0;
};
ORU_SER_DESCRIBE(ServiceSettings, 0x7e5c0001, "ServiceSettings", ORU_SER_FIELD(level, "level"),
                 ORU_SER_FIELD(enabled, "enabled"), ORU_SER_FIELD(title, "title"),
                 ORU_SER_FIELD(retries, "retries"));

inline bool operator==(const ServiceSettings& a, const ServiceSettings& b) {
  return a.level == b.level && a.enabled == b.enabled && a.title == b.title &&
         a.retries == b.retries;
}
void PrintTo(const ServiceSettings& settings, std::ostream* out);

// A title long enough to leave the string's inline buffer, so that a copy allocates.
ServiceSettings MakeSettings(uint32_t level, const char16_t* title = u"a title that allocates");
inline oru::anydescrptr_holder_t<> View(const ServiceSettings& settings) {
  return oru::anydescrptr_holder_t<>(const_cast<ServiceSettings*>(&settings),
                                     oru::DescriptorOf<ServiceSettings>());
}
const ServiceSettings& As(const oru::anydescrptr_holder_t<>& holder);

// The service keys under which the host's services are registered.
inline constexpr oru::service_key_t kTimerKey = 0x7e5c0101;
inline constexpr oru::service_key_t kRegistryKey = 0x7e5c0102;
inline constexpr oru::service_key_t kXmlKey = 0x7e5c0103;
inline constexpr oru::service_key_t kSerializerKey = 0x7e5c0104;

class SettingsHost {
 public:
  SettingsHost();
  ~SettingsHost();
  SettingsHost(const SettingsHost&) = delete;
  SettingsHost& operator=(const SettingsHost&) = delete;

  // Lets the serializer make objects of another described structure.
  void AddDescriptor(const oru::SerObjDescriptor* descriptor);
  void RemoveTimer() { locator.UnregisterService(kTimerKey); }
  void SetTimer(oru::ITimer* timer);

  // A manager made through the settings manager factory class on this host's locator.
  oru::objptr_t<tarvik::settings_manager::ISettingsManager> CreateManager(
      kvs::KeyValueDatabase* database, uint32_t flush_delay_ms);
  static oru::objptr_t<tarvik::settings_manager::IFactorySettingsProvider> Factory(
      tarvik::settings_manager::ISettingsManager* manager);

  // The bytes of a settings record that holds the object.
  std::string Record(const ServiceSettings& settings);
  // The object that a record's bytes hold, read into a default one.
  ServiceSettings Parse(const std::string& record);

  // Texts of the captured records of a level that contain the fragment.
  size_t CountTraces(uint32_t level, const std::string& fragment) const;

  stand_in::host::CountingAllocator allocator;
  stand_in::host::Tracer tracer;
  stand_in::host::ServiceLocator locator{&allocator, &tracer};
  oru::objptr_t<stand_in::host::ManualTimer> timer;
  oru::objptr_t<oru::IMetaRegistry> registry;
  oru::objptr_t<oru::IXmlStorageFactory> xml;
  oru::objptr_t<oru::ISerializer> serializer;
};

}  // namespace oru_test
