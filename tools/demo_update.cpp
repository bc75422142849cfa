// demo_update.cpp - the demo host's update step: an update category whose data storage (a
// folder of the product) holds version 1 of update_service.dll and its configuration; the core
// reads it, a service of it is asked for and a weak pointer made to it; the host installs
// version 2 into the storage and the storage reports the change; the demo then shows that the
// lookup and the weak pointer reach the new instance, that both shadow copies are loaded while
// the old instance is held, and that only the new one stays after it is released and collected.

#include "tools/demo_update.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "oru/iservice_registry.h"
#include "oru/iweak_service_ptr.h"
#include "oru/objptr.h"
#include "oru/result.h"
#include "stand_ins/host/data_storage.h"
#include "stand_ins/host/data_storage_subscription.h"
#include "stand_ins/host/storage_factory.h"
#include "stand_ins/host/updateable_categories_provider.h"
#include "tarvik/service_manager/igarbage_collector.h"
#include "tarvik/service_manager/module_manager/igarbage_collector.h"
#include "ulm/idata_storage_handler.h"

namespace demo {

namespace {

using oru::types::wstring_t;

// The update suite's module: the service and the interfaces it answers; only version 2 answers
// the extra one, which tells the versions apart.
constexpr oru::service_key_t kUpdateServiceKey = 0x5a4d0001;
constexpr oru::iid_t kProbeIid = 0x7e5d0001;
constexpr oru::iid_t kExtraIid = 0x7e5d0002;
constexpr char kCategory[] = "demo_update";
constexpr oru::service_key_t kCategoriesKey = 0x7e5d0011;
constexpr oru::service_key_t kStoragesKey = 0x7e5d0012;

constexpr char kConfig[] = R"(<?xml version="1.0" encoding="utf-8"?>
<ulm>
  <component clsid="0x5a4d0001" name="demo.updated" module="update_service"
             category="demo_update">
    <interface iid="0x7e5d0001" name="IUpdateProbe"/>
  </component>
</ulm>
)";

std::u16string Wide16(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

// Writes the file under a temporary name and renames it, as an installer does, so the storage
// never holds a part of it.
bool Install(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return false;
  const std::string partial = to + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    if (!out) return false;
  }
  std::error_code error;
  std::filesystem::rename(partial, to, error);
  return !error;
}

bool WriteText(const std::string& path, const char* text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// The files of the shadow folder that this process has mapped.
std::vector<std::string> LoadedCopies(const std::string& shadow_folder) {
  std::error_code error;
  const std::string folder = std::filesystem::canonical(shadow_folder, error).string() + "/";
  std::set<std::string> names;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    const auto at = line.find(folder);
    if (!error && at != std::string::npos) names.insert(line.substr(at + folder.size()));
  }
  return {names.begin(), names.end()};
}

void ShowCopies(const std::string& shadow_folder) {
  for (const std::string& name : LoadedCopies(shadow_folder)) {
    std::printf("    loaded shadow copy %s\n", name.c_str());
  }
}

// The version that an instance is, by the interface that only version 2 answers.
const char* VersionOf(oru::IObject* instance) {
  if (!instance) return "none";
  oru::objptr_t<oru::IObject> extra;
  return instance->QueryInterface(kExtraIid, extra.put_void()) == 0 ? "version 2" : "version 1";
}

void ShowInstance(const char* what, oru::IObject* instance) {
  std::printf("  %-30s %p, %s\n", what, static_cast<void*>(instance), VersionOf(instance));
}

// The category's storage, offered to the core through the host's service registry, as the
// host's updater arranges it.
struct UpdateHost {
  UpdateHost(oru::IServiceLocator* root, const std::string& folder)
      : storage(stand_in::host::FolderDataStorage::Create(Wide16(folder))),
        categories(stand_in::host::UpdateableCategoriesProvider::Create()),
        storages(stand_in::host::StorageFactory::Create()),
        subscription(stand_in::host::DataStorageSubscription::Create()),
        path(Wide16(folder)) {
    categories->AddCategory(Wide16(kCategory), path);
    storages->AddStorage(path, storage.get());
    if (root->GetInterface(oru::IServiceRegistry::kIid, 0, registry.put_void()) != 0) return;
    offered =
        Offer(kCategoriesKey, updater::IUpdateableCategoriesProvider::kIid, categories.get()) &&
        Offer(kStoragesKey, storage::IStorageFactory::kIid, storages.get());
  }
  ~UpdateHost() {
    if (!registry) return;
    (void)registry->UnregisterService(kStoragesKey);
    (void)registry->UnregisterService(kCategoriesKey);
  }

  bool Offer(oru::service_key_t key, oru::iid_t iid, oru::IObject* object) {
    oru::types::vector_t<oru::iid_t> iids;
    iids.push_back(iid);
    return registry->RegisterService(key, iids, object) == 0;
  }

  oru::ResultCode ReportChange(const char* file) {
    storage::DataStorageChange change;
    change.storage_path = wstring_t(path.c_str());
    change.entries.push_back({Wide(file), 2});
    const auto answers = subscription->Notify(path, storage.get(), change);
    return answers.empty() ? oru::kResultNotFound : answers.front();
  }

  oru::objptr_t<oru::IServiceRegistry> registry;
  bool offered = false;
  oru::objptr_t<stand_in::host::FolderDataStorage> storage;
  oru::objptr_t<stand_in::host::UpdateableCategoriesProvider> categories;
  oru::objptr_t<stand_in::host::StorageFactory> storages;
  oru::objptr_t<stand_in::host::DataStorageSubscription> subscription;
  std::u16string path;
};

// One collection of the core, then the module manager's, without its unload delay.
bool Collect(oru::IServiceLocator* core) {
  oru::objptr_t<tarvik::service_manager::IGarbageCollector> services;
  oru::objptr_t<tarvik::service_manager::module_manager::IGarbageCollector> modules;
  if (!Step("  core: FreeUnusedServices",
            core->GetInterface(tarvik::service_manager::IGarbageCollector::kIid, kCoreClsid,
                               services.put_void()) == 0
                ? services->FreeUnusedServices()
                : oru::kResultInterfaceNotSupported) ||
      core->GetInterface(tarvik::service_manager::module_manager::IGarbageCollector::kIid, 0,
                         modules.put_void()) != 0) {
    return false;
  }
  (void)modules->SetUnloadDelay(0);
  const oru::ResultCode collected = modules->CollectGarbage();
  return Step("  module manager: CollectGarbage", oru::Failed(collected) ? collected : 0);
}

bool ShowTheSwap(oru::IServiceLocator* core, UpdateHost& host, const std::string& storage,
                 const std::string& v2, const std::string& shadow_folder) {
  oru::objptr_t<oru::IObject> before;
  if (!Step("update: the service from version 1",
            core->GetInterface(kProbeIid, kUpdateServiceKey, before.put_void()))) {
    return false;
  }
  oru::objptr_t<oru::IWeakServicePtrFactory> weak_factory;
  oru::objptr_t<oru::IWeakServicePtr> weak;
  if (!Step("update: a weak pointer to it",
            core->GetInterface(oru::IWeakServicePtrFactory::kIid, kCoreClsid,
                               weak_factory.put_void()) == 0
                ? weak_factory->CreateWeakPtr(kProbeIid, kUpdateServiceKey, weak.put(), false)
                : oru::kResultInterfaceNotSupported)) {
    return false;
  }
  ShowInstance("before the update:", before.get());
  ShowCopies(shadow_folder);

  if (!Install(v2, storage + "/update_service.dll")) {
    std::printf("update: version 2 could not be installed\n");
    return false;
  }
  std::printf("update: version 2 installed into the category's storage\n");
  if (!Step("update: the storage reports the change", host.ReportChange("update_service.dll"))) {
    return false;
  }
  oru::objptr_t<oru::IObject> after;
  oru::objptr_t<oru::IObject> through_weak;
  bool ok = Step("update: the service by its key",
                 core->GetInterface(kProbeIid, kUpdateServiceKey, after.put_void())) &&
            Step("update: the weak pointer made before", weak->Lock(through_weak.put_void()));
  ShowInstance("the lookup now gives:", after.get());
  ShowInstance("the weak pointer now gives:", through_weak.get());
  ShowInstance("the old instance still held:", before.get());
  ok = ok && after && after.get() == through_weak.get() && after.get() != before.get() &&
       std::string(VersionOf(after.get())) == "version 2" &&
       std::string(VersionOf(before.get())) == "version 1";
  const size_t both = LoadedCopies(shadow_folder).size();
  std::printf("  while the old instance is held: %zu shadow copies loaded\n", both);
  ShowCopies(shadow_folder);
  ok = ok && both == 2;

  before.reset();
  through_weak.reset();
  std::printf("update: the old instance released\n");
  ok = Collect(core) && ok;
  const size_t left = LoadedCopies(shadow_folder).size();
  std::printf("  after the collection: %zu shadow copy loaded\n", left);
  ShowCopies(shadow_folder);
  ok = ok && left == 1;
  std::printf("update: %s\n", ok ? "the service was swapped" : "the swap was not as expected");
  return ok;
}

}  // namespace

bool RunUpdateDemo(CoreSession& session) {
  const std::filesystem::path build = std::filesystem::path(session.folders->library).parent_path();
  const std::string v1 = (build / "tests/update/v1/update_service.dll").string();
  const std::string v2 = (build / "tests/update/v2/update_service.dll").string();
  const std::string storage = session.folders->product + "/updates";
  const std::string shadow_folder = session.folders->product + "/cache";
  std::error_code error;
  std::filesystem::create_directories(storage, error);
  if (error || !WriteText(storage + "/update.ulm", kConfig) ||
      !Install(v1, storage + "/update_service.dll")) {
    std::printf("update: the category's storage could not be written\n");
    return false;
  }
  std::printf("update: category \"%s\" with version 1 in %s\n", kCategory, storage.c_str());

  UpdateHost host(session.host, storage);
  if (!host.offered) {
    std::printf("update: the host's service registry did not take the update's services\n");
    return false;
  }
  // The core's own class id reaches everything its QueryInterface answers.
  oru::objptr_t<ulm::IDataStorageHandler> handler;
  if (!Step("update: IDataStorageHandler",
            session.core->GetInterface(ulm::IDataStorageHandler::kIid, kCoreClsid,
                                       handler.put_void()))) {
    return false;
  }
  bool ok = Step("update: Initialize the category's storage",
                 handler->Initialize(host.subscription.get())) &&
            ShowTheSwap(session.core, host, storage, v2, shadow_folder);
  ok = Step("update: Deinitialize", handler->Deinitialize(host.subscription.get())) && ok;
  return ok;
}

}  // namespace demo
