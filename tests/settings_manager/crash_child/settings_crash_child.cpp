// settings_crash_child.cpp - the child process of the settings crash test: a small host that
// flushes the settings of many services, one generation after another, until it is killed.
//
//   settings_crash_child ZT_SERVICE KEY_VALUE_STORAGE LIBRARY FILE SERVICES FIRST
//
// It loads the three modules as a host does, opens FILE read-write, and for each generation g
// from FIRST on sets the settings of every service (crash_settings::Make(g, i)), lets the manual
// timer fire the flush, which writes them all in one transaction, and prints "flushed g". Setup
// ends with "ready"; any failure prints "error ..." and ends the program.

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "kvs/ikey_value_storage_factory.h"
#include "oru/idescriptor_registry.h"
#include "oru/imeta_registry.h"
#include "oru/iserializer.h"
#include "oru/ixml_storage_factory.h"
#include "oru/objptr.h"
#include "stand_ins/host/counting_allocator.h"
#include "stand_ins/host/loaded_module.h"
#include "stand_ins/host/manual_timer.h"
#include "stand_ins/host/service_locator.h"
#include "stand_ins/host/tracer.h"
#include "tarvik/settings_manager/isettings_manager_factory.h"
#include "tests/settings_manager/crash_child/crash_settings.h"
#include "tests/stand_ins/service_module/descriptor_list.h"

namespace {

constexpr uint32_t kDelay = 1000;

void Say(const std::string& line) {
  const std::string text = line + "\n";
  // Unbuffered: the parent must see the line before a kill can come.
  (void)!::write(STDOUT_FILENO, text.data(), text.size());
}

[[noreturn]] void Fail(const std::string& what) {
  Say("error " + what);
  std::_Exit(2);
}

template <class I>
oru::objptr_t<I> Create(const stand_in::host::LoadedModule& module, oru::IServiceLocator* locator,
                        oru::clsid_t clsid, oru::iid_t iid = I::kIid) {
  oru::objptr_t<I> object;
  if (module.CreateInstance(locator, clsid, iid, object.put_void()) != 0 || !object) {
    Fail("class " + std::to_string(clsid) + " of " + module.path());
  }
  return object;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) Fail("usage");
  // Loaded for the whole run: the process ends by its kill.
  const stand_in::host::LoadedModule zt_service(argv[1]);
  const stand_in::host::LoadedModule key_value_storage(argv[2]);
  const stand_in::host::LoadedModule library(argv[3]);
  for (const auto* module : {&zt_service, &key_value_storage, &library}) {
    if (!module->ok()) Fail(module->error());
  }
  const std::string file = argv[4];
  const auto services = static_cast<uint32_t>(std::stoul(argv[5]));
  const auto first = static_cast<uint32_t>(std::stoul(argv[6]));

  stand_in::host::CountingAllocator allocator;
  stand_in::host::Tracer tracer(oru::kTraceError);
  stand_in::host::ServiceLocator locator(&allocator, &tracer);
  auto timer = stand_in::host::ManualTimer::Create();
  locator.RegisterService(oru::ITimer::kIid, 1, timer.get());

  auto registry = Create<oru::IMetaRegistry>(zt_service, &locator, 0xd7f83506, 0);
  oru::objptr_t<oru_test::DescriptorList> list(
      new oru_test::DescriptorList({oru::DescriptorOf<crash_settings::CrashSettings>()}));
  if (registry->Add(list.get()) != 0) Fail("descriptors");
  locator.RegisterService(oru::IDescriptorRegistry::kIid, 2, registry.get());
  locator.RegisterService(oru::IXmlStorageFactory::kIid, 3,
                          Create<oru::IXmlStorageFactory>(zt_service, &locator, 0x6332d8fd).get());
  locator.RegisterService(oru::ISerializer::kIid, 4,
                          Create<oru::ISerializer>(zt_service, &locator, 0x79131e29).get());

  auto storage = Create<kvs::IKeyValueStorageFactory>(key_value_storage, &locator,
                                                      kvs::kKeyValueStorageFactoryClassId);
  oru::objptr_t<kvs::KeyValueDatabase> database;
  const std::u16string wide(file.begin(), file.end());
  if (storage->OpenPrimary(oru::types::wstring_t(wide.data(), wide.size()), database.put()) != 0) {
    Fail("open " + file);
  }
  auto factory =
      Create<tarvik::settings_manager::ISettingsManagerFactory>(library, &locator, 0x5f3ffeb0);
  oru::objptr_t<tarvik::settings_manager::ISettingsManager> manager;
  if (factory->CreateSettingsManager(database.get(), kDelay, manager.put()) != 0) Fail("manager");

  Say("ready");
  for (uint32_t generation = first;; ++generation) {
    for (uint32_t service = 0; service < services; ++service) {
      crash_settings::CrashSettings settings = crash_settings::Make(generation, service);
      const oru::anydescrptr_holder_t<> view(&settings,
                                             oru::DescriptorOf<crash_settings::CrashSettings>());
      const std::u16string name = crash_settings::ServiceName(service);
      if (manager->SetSettings(oru::types::wstring_t(name.data(), name.size()), view) != 0) {
        Fail("SetSettings");
      }
    }
    timer->Advance(kDelay);
    if (!tracer.Records().empty()) Fail(tracer.Records().front().text);
    Say("flushed " + std::to_string(generation));
  }
}
