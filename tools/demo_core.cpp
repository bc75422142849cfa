// demo_core.cpp - the demo host's run of the service manager core.

#include "tools/demo_core.h"

#include <cstdio>
#include <string>
#include <vector>

#include "helpers/common/result_text.h"
#include "kvs/ikey_value_storage_factory.h"
#include "oru/inamed_lock.h"
#include "oru/ipersistent_storage.h"
#include "oru/ishutdown.h"
#include "oru/itimer.h"
#include "oru/ixml_storage_factory.h"
#include "oru/result.h"
#include "oru/util/storage.h"
#include "stand_ins/host/file_system_object.h"
#include "stand_ins/host/thread_timer.h"
#include "stand_ins/host/update_events_source.h"
#include "tarvik/config/iservice_config.h"
#include "tarvik/service_manager/igarbage_collector.h"
#include "tarvik/service_manager/iperiodic_garbage_collector.h"
#include "tarvik/service_manager/module_manager/imodule_loader.h"
#include "tools/demo_update.h"
#include "ulm/detail/persistent_storage_accessor.h"
#include "ulm/iservice_manager_initializer.h"

namespace demo {

namespace {

using oru::types::wstring_t;

// The class ids here go to a module's CreateInstance, while the service keys below are looked up
// through a locator. The module manager is made by the library under test in RunCore; the XML
// storage factory and the named lock factory come from the host's service module.
constexpr oru::clsid_t kModuleManagerClsid = 0x7391fddd;
constexpr oru::clsid_t kXmlStorageFactoryClsid = 0x6332d8fd;
constexpr oru::clsid_t kNamedLockFactoryClsid = 0xcfc85774;
// Compared with the keys that the configuration lists. If none matches, ShowServices leaves the
// caller's collector null and RunCore skips the Stop step.
constexpr oru::service_key_t kPeriodicCollectorKey = 0x6084d671;
// Keys under which the host offers its own services.
constexpr oru::service_key_t kNamedLocksKey = 0x7e5d0001;
constexpr oru::service_key_t kTimerKey = 0x7e5d0002;
constexpr oru::service_key_t kUpdateEventsKey = 0x7e5d0003;
constexpr char16_t kDemoService[] = u"sample.greeter";

// Services of the configuration that this host cannot run, and why.
struct Unrunnable {
  oru::service_key_t key;
  const char* reason;
};
// A service listed here still has its information printed; just the request by key is skipped, and
// skipping it doesn't count as a failure.
constexpr Unrunnable kUnrunnable[] = {
    {0x09ff6ff4, "needs the settings manager, which this host does not offer"},
};

// Linear search over the table. Null means that the service can be asked for; otherwise the result
// is a string literal that nobody has to free.
const char* WhyUnrunnable(oru::service_key_t key) {
  for (const Unrunnable& u : kUnrunnable) {
    if (u.key == key) return u.reason;
  }
  return nullptr;
}

// Narrows each UTF-16 unit to one char, so it is exact for ASCII alone: U+0041 stays 'A', but
// U+0141 keeps its low byte 0x41 and would print as 'A' too.
std::string Ascii(const wstring_t& text) {
  return std::string(text.begin(), text.end());
}

// The services of the core's configuration, with their information; each is asked for by key.
bool ShowServices(oru::IServiceLocator* core,
                  oru::objptr_t<tarvik::service_manager::IPeriodicGarbageCollector>* collector) {
  oru::objptr_t<tarvik::config::IServiceConfig> config;
  if (!Step("IServiceConfig", core->GetInterface(tarvik::config::IServiceConfig::kIid, kCoreClsid,
                                                 config.put_void()))) {
    return false;
  }
  oru::types::vector_t<uint32_t> keys;
  if (!Step("GetAvailableServices", config->GetAvailableServices(0, &keys))) return false;
  // An empty list counts as a failure, since the loop below would otherwise report success without
  // having asked for anything.
  bool ok = !keys.empty();
  for (const uint32_t key : keys) {
    tarvik::config::ServiceInfo info;
    // One unreadable entry makes the final result false but doesn't end the loop, so the remaining
    // services are still shown.
    if (!Step("  GetServiceInfo", config->GetServiceInfo(key, &info))) {
      ok = false;
      continue;
    }
    std::printf("  0x%08x %-28s class 0x%08x timeout %d%s%s\n", key, Ascii(info.name).c_str(),
                info.clsid, info.timeout,
                (info.flags & tarvik::config::ServiceInfo::kPrototype) ? " prototype" : "",
                (info.flags & tarvik::config::ServiceInfo::kAutostart) ? " autostart" : "");
    if (const char* reason = WhyUnrunnable(key)) {
      std::printf("    by key: not asked, %s\n", reason);
      continue;
    }
    // Released at the end of each pass, so the demo itself keeps no reference to the service,
    // except to the periodic collector through the out parameter.
    oru::objptr_t<oru::IObject> service;
    // Step stands before "&& ok" on purpose: with the operands swapped, the first failure would
    // short-circuit and the later services would never be requested.
    ok = Step("    by key", core->GetInterface(0, key, service.put_void())) && ok;
    if (key == kPeriodicCollectorKey && service) {
      ok = Step("    the periodic collector's interface",
                service->QueryInterface(tarvik::service_manager::IPeriodicGarbageCollector::kIid,
                                        collector->put_void())) &&
           ok;
    }
  }
  return ok;
}

// A setting and a persistent item of one service, written and read back.
bool UsePersistentStorage(oru::IServiceLocator* core) {
  oru::objptr_t<ulm::detail::IPersistentStorageAccessor> accessor;
  if (!Step("IPersistentStorageAccessor",
            core->GetInterface(ulm::detail::IPersistentStorageAccessor::kIid, kCoreClsid,
                               accessor.put_void()))) {
    return false;
  }
  oru::objptr_t<oru::IPersistentStorage> storage;
  if (!Step("GetPersistentStorage(sample.greeter)",
            accessor->GetPersistentStorage(wstring_t(kDemoService), storage.put()))) {
    return false;
  }
  // The helpers below are used without result codes, so a failure has to arrive as an exception.
  // Turning it into false here lets RunCore go on to stop the collector and shut the core down.
  try {
    oru::objptr_t<oru::IStorage> settings;
    // The two values go to different levels: "volume" into the child storage "settings", "note"
    // directly into the service's own storage.
    oru::util::helpers::OpenOrCreateChild(storage.get(), "settings", settings.put());
    oru::util::helpers::WriteValue<uint32_t>(settings.get(), "volume", 7);
    oru::util::helpers::WriteValue<oru::types::string_t>(storage.get(), "note",
                                                         oru::types::string_t("remember me"));
    // Read back through the same open objects, so this checks a round trip within one run, not
    // that the data survives closing the database.
    const auto volume = oru::util::helpers::ReadValue<uint32_t>(settings.get(), "volume");
    const auto note = oru::util::helpers::ReadValue<oru::types::string_t>(storage.get(), "note");
    std::printf("setting settings/volume written 7, read %u\n", volume);
    std::printf("persistent item note written \"remember me\", read \"%s\"\n",
                std::string(note.begin(), note.end()).c_str());
    return volume == 7 && note == oru::types::string_t("remember me");
  } catch (...) {
    std::printf("persistent storage: the storage failed\n");
    return false;
  }
}

}  // namespace

std::string Text(oru::ResultCode code) {
  oru::types::wstring_t text;
  oru::StringFormatter<char16_t> formatter(text);
  tarvik::helpers::WriteResultText(formatter, code);
  return std::string(text.begin(), text.end());
}

// Widens char by char, which is right for ASCII. The result is built from a null-terminated
// pointer, so text after an embedded null character would be lost.
wstring_t Wide(const std::string& text) {
  return wstring_t(std::u16string(text.begin(), text.end()).c_str());
}

// The code is an argument, so the named call has already finished when its line is printed;
// anything that call prints itself appears above the line.
bool Step(const char* what, oru::ResultCode code) {
  std::printf("%-52s %s\n", what, Text(code).c_str());
  return oru::Succeeded(code);
}

bool RunCore(const Folders& folders, stand_in::host::ServiceLocator& root,
             stand_in::host::LoadedModule& library) {
  // The host's services; the modules outlive every object they made.
  stand_in::host::LoadedModule service_module(folders.modules + "/zt_service.dll");
  stand_in::host::LoadedModule kvs_module(folders.modules + "/key_value_storage.dll");
  if (!service_module.ok() || !kvs_module.ok()) {
    std::printf("host modules: %s%s\n", service_module.error().c_str(), kvs_module.error().c_str());
    return false;
  }
  bool ok = true;
  {
    // The inner block ends before service_module and kvs_module are destroyed, so these pointers
    // are released while the code of their objects is still loaded.
    oru::objptr_t<oru::IXmlStorageFactory> xml;
    oru::objptr_t<oru::INamedLockFactory> named_locks;
    oru::objptr_t<kvs::IKeyValueStorageFactory> kvs_factory;
    oru::objptr_t<kvs::KeyValueDatabase> database;
    // The chain stops at the first failure. Returning early is possible here because nothing has
    // been registered with root yet; after the registrations below, every path has to reach the
    // teardown.
    if (!Step("host: XML storage factory",
              service_module.CreateInstance(&root, kXmlStorageFactoryClsid,
                                            oru::IXmlStorageFactory::kIid, xml.put_void())) ||
        !Step("host: named locks", service_module.CreateInstance(&root, kNamedLockFactoryClsid,
                                                                 oru::INamedLockFactory::kIid,
                                                                 named_locks.put_void())) ||
        !Step("host: key-value storage factory",
              kvs_module.CreateInstance(&root, kvs::kKeyValueStorageFactoryClassId,
                                        kvs::IKeyValueStorageFactory::kIid,
                                        kvs_factory.put_void())) ||
        !Step(
            "host: persistent storage (SQLite)",
            kvs_factory->OpenPrimary(Wide(folders.product + "/persistent.kvdb"), database.put()))) {
      return false;
    }
    auto timer = stand_in::host::ThreadTimer::Create();
    auto update_events = stand_in::host::UpdateEventsSource::Create();
    root.RegisterService(updater::IUpdateEventsSource::kIid, kUpdateEventsKey, update_events.get());
    oru::objptr_t<stand_in::host::FileSystemObject> files(new stand_in::host::FileSystemObject);
    root.RegisterService(oru::INamedLockFactory::kIid, kNamedLocksKey, named_locks.get());
    root.RegisterService(oru::ITimer::kIid, kTimerKey, timer.get());
    root.RegisterService(storage::IFileSystem::kIid, storage::IFileSystem::kServiceKey,
                         files.get());

    oru::objptr_t<ulm::IServiceManagerInitializer> core;
    oru::objptr_t<tarvik::service_manager::module_manager::IModuleLoader> modules;
    oru::objptr_t<oru::IServiceLocator> locator;
    // Each step runs only if the one before it worked, so core is not null when its locator is
    // queried. A failure doesn't return: it leaves ok false and falls through to the teardown,
    // which checks core and locator for null.
    ok = Step("core: create (class 0x9b8ee6ed)",
              library.CreateInstance(&root, kCoreClsid, ulm::IServiceManagerInitializer::kIid,
                                     core.put_void())) &&
         Step("core: module manager (class 0x7391fddd)",
              library.CreateInstance(&root, kModuleManagerClsid,
                                     tarvik::service_manager::module_manager::IModuleLoader::kIid,
                                     modules.put_void())) &&
         Step("core: its locator",
              core->QueryInterface(oru::IServiceLocator::kIid, locator.put_void()));
    // Without the product facade, the host's locator reaches the core itself.
    ok = ok && Step("host: add the core's locator", root.AddLocator(locator.get()));
    if (ok) {
      oru::types::vector_t<wstring_t> files_list;
      files_list.push_back(Wide(folders.configurations + "/core/ulm.config"));
      files_list.push_back(Wide(folders.configurations + "/sample/services.ulm"));
      ok = Step(
          "core: Init2 over the sample configurations",
          core->Init2(Wide(folders.modules + "/zt_service.dll"), files_list, wstring_t(),
                      Wide(folders.product + "/cache"), modules.get(), xml.get(), database.get()));
    }
    oru::objptr_t<tarvik::service_manager::IPeriodicGarbageCollector> collector;
    if (ok) {
      // From here a failed step no longer stops the next ones. If ShowServices returns false, the
      // storage, collection and update steps still run, and the trailing "&& ok" keeps the result
      // false.
      ok = ShowServices(locator.get(), &collector);
      ok = UsePersistentStorage(locator.get()) && ok;
      oru::objptr_t<tarvik::service_manager::IGarbageCollector> gc;
      ok = Step("core: IGarbageCollector",
                locator->GetInterface(tarvik::service_manager::IGarbageCollector::kIid, kCoreClsid,
                                      gc.put_void())) &&
           Step("core: FreeUnusedServices", gc->FreeUnusedServices()) && ok;
      // The session holds plain pointers and owns nothing; they stay valid through the call
      // because locator is released further down.
      CoreSession session{&root, locator.get(), &folders};
      ok = RunUpdateDemo(session) && ok;
    }
    // The periodic collector goes before Shutdown, so that no pass of it waits on Shutdown.
    if (collector) ok = Step("periodic collector: Stop", collector->Stop()) && ok;
    // Drops the demo's own reference after Stop and before Shutdown, so the core doesn't shut down
    // with the collector still held from here.
    collector.reset();
    // Depends on core alone, not on ok, so a core that was created is shut down even when Init2 or
    // a later step failed.
    if (core) {
      oru::objptr_t<oru::IShutdown> shutdown;
      // Without the interface, shutdown would be null, so the call is replaced by an error code
      // and the step is reported as failed.
      ok = Step("core: Shutdown",
                core->QueryInterface(oru::IShutdown::kIid, shutdown.put_void()) == 0
                    ? shutdown->Shutdown()
                    : oru::kResultInterfaceNotSupported) &&
           ok;
    }
    // Root belongs to the caller and outlives this function, so the core's locator is taken out of
    // it before the references to the core are dropped.
    if (locator) (void)root.RemoveLocator(locator.get());
    locator.reset();
    modules.reset();
    core.reset();
    // The host's services are unregistered after the core's references are gone and before the
    // local timer, files and lock pointers leave scope, so root keeps no entry for them once
    // RunCore returns.
    root.UnregisterService(storage::IFileSystem::kServiceKey);
    root.UnregisterService(kTimerKey);
    root.UnregisterService(kUpdateEventsKey);
    root.UnregisterService(kNamedLocksKey);
    // Released after the core, which received the database in Init2, and while the key-value
    // module that made it is still loaded.
    database.reset();
  }
  return ok;
}

}  // namespace demo
