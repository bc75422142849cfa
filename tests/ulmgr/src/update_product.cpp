// update_product.cpp - the product of the end-to-end update suite.

#include "tests/ulmgr/src/update_product.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "oru/object.h"
#include "oru/result.h"
#include "tarvik/service_manager/module_manager/igarbage_collector.h"
#include "tests/ulmgr/src/config_parser/config_reader.h"
#include "tests/ulmgr/src/module_loader_support.h"
#include "updater/update_info.h"

namespace oru_test {

using oru::types::wstring_t;

// Builds and drives a product whose service manager loads update_service.dll from a folder the
// tests can change. The constructor makes the folders and registers the host's services, Prepare
// writes the category's files, and Start creates the manager over them. Install followed by
// ReportChange or ReportInstalled then carries an update to the manager, whose effect is read
// through the probes and the shadow folder's file lists. Stop undoes Start and may be followed by
// another Start, which makes a new manager over the same files and host services.
std::string UpdateStorageConfig() {
  return R"(<?xml version="1.0" encoding="utf-8"?>
<ulm>
  <component clsid="0x5a4d0001" name="update.full" module="update_service"
             category="update_test">
    <interface iid="0x7e5d0001" name="IUpdateProbe"/>
  </component>
  <component service_key="0x5a4d1002" clsid="0x5a4d0002" name="update.plain"
             module="update_service" category="update_test">
    <interface iid="0x7e5d0001" name="IUpdateProbe"/>
  </component>
</ulm>
)";
}

// An empty file and one that cannot be opened give the same empty string.
std::string FileBytes(const std::string& native_path) {
  std::ifstream in(native_path, std::ios::binary);
  if (!in) return {};
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

UpdateProduct::UpdateProduct(const std::string& folder, bool with_control, UpdateFiles files)
    : files_(files) {
  if (folder.empty()) {
    temp_ = std::make_unique<TempFolder>();
    folder_ = temp_->native();
  } else {
    folder_ = folder;
  }
  // Existing folders are accepted, so a product made over a folder used before finds the files
  // left there.
  for (const char* name : {"storage", "bases", "cache"}) {
    std::filesystem::create_directories(Native(name));
  }
  // The first creation of a category file's module takes the category's named lock.
  host.AddNamedLocks();
  if (with_control) modules_ = std::make_unique<UpdateModules>(host.locator);

  xml_ = MakeXmlStorageFactory();
  module_manager_ = MakeModuleManager(&host.locator);

  storage_ = stand_in::host::FolderDataStorage::Create(StoragePath());
  categories_ = stand_in::host::UpdateableCategoriesProvider::Create();
  categories_->AddCategory(kUpdateCategory, StoragePath());
  storages_ = stand_in::host::StorageFactory::Create();
  storages_->AddStorage(StoragePath(), storage_.get());
  subscription_ = stand_in::host::DataStorageSubscription::Create();
  events_ = stand_in::host::UpdateEventsSource::Create();
  host.locator.RegisterService(updater::IUpdateableCategoriesProvider::kIid, 0x7e5c0401,
                               categories_.get());
  host.locator.RegisterService(storage::IStorageFactory::kIid, 0x7e5c0403, storages_.get());
  host.locator.RegisterService(updater::IUpdateEventsSource::kIid, kUpdateEventsKey, events_.get());
}

UpdateProduct::~UpdateProduct() {
  (void)Stop();
  host.locator.UnregisterService(0x7e5c0401);
  host.locator.UnregisterService(0x7e5c0403);
  host.locator.UnregisterService(kUpdateEventsKey);
  // By now Stop has released the service manager. The module manager goes before modules_, because
  // instances from the modules it loaded may hold the control, whose code leaves with modules_.
  module_manager_.reset();
  modules_.reset();
}

// Each byte becomes one char16_t, so the path has to be plain ASCII. With the folder /tmp/p, the
// name storage gives \tmp\p\storage.
std::u16string UpdateProduct::Wide(const std::string& name) const {
  const std::string native = Native(name);
  std::u16string wide(native.begin(), native.end());
  std::replace(wide.begin(), wide.end(), u'/', u'\\');
  return wide;
}

void UpdateProduct::Prepare(const std::string& build) {
  WriteFile("update.ulm", UpdateStorageConfig());
  Install(build);
}

void UpdateProduct::Install(const std::string& build) {
  WriteFile("update_service.dll", FileBytes(UpdateServicePath(build)));
}

std::string UpdateProduct::CategoryFile(const std::string& name) const {
  return Native((files_ == UpdateFiles::kInStorage ? "storage/" : "bases/") + name);
}

void UpdateProduct::WriteFile(const std::string& name, const std::string& bytes) {
  // A name of its own per write, so that installers on several threads never share one.
  static std::atomic<uint32_t> writes{0};
  const std::string target = CategoryFile(name);
  // The first write of update.ulm in a process goes to update.ulm.partial0. The temporary file
  // lies beside its target, so the rename stays within one file system and replaces the old file
  // in one step.
  const std::string partial = target + ".partial" + std::to_string(writes.fetch_add(1));
  {
    // The inner block closes the stream, which flushes its buffer before the file gets its final
    // name.
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  std::filesystem::rename(partial, target);
}

oru::ResultCode UpdateProduct::Start() {
  if (manager_) return oru::kResultAlreadyDone;
  const oru::ResultCode made =
      oru::LocatorObjectFactory::CreateObject<ulm::detail::ULMgr_Impl>(&manager_, &host.locator);
  if (oru::Failed(made)) return made;
  (void)host.locator.AddLocator(static_cast<oru::IServiceLocator*>(manager_));
  oru::types::vector_t<wstring_t> files;
  // When Init2 or Initialize fails, manager_ stays set: another Start answers kResultAlreadyDone
  // until Stop has cleared it.
  const oru::ResultCode initialised =
      manager_->Init2(wstring_t(u"\\opt\\product\\zt_service.dll"), files, W(Wide("bases")),
                      W(Wide("cache")), module_manager_.get(), xml_.get(), nullptr);
  if (oru::Failed(initialised) || files_ == UpdateFiles::kInBasesFolder) return initialised;
  return manager_->Initialize(subscription_.get());
}

oru::ResultCode UpdateProduct::ReportChange(const std::vector<std::u16string>& names,
                                            uint32_t kind) {
  storage::DataStorageChange change;
  change.storage_path = W(StoragePath());
  for (const auto& name : names) change.entries.push_back({W(name), kind});
  const auto answers = subscription_->Notify(StoragePath(), storage_.get(), change);
  // No answers means that no sink received the change, which is reported as kResultNotFound rather
  // than success.
  if (answers.empty()) return oru::kResultNotFound;
  return answers.front();
}

oru::ResultCode UpdateProduct::ReportInstalled(const std::vector<std::u16string>& changed,
                                               const std::vector<std::u16string>& unchanged) {
  updater::UpdateInfo update;
  update.component = wstring_t(kUpdateCategory);
  for (const auto* names : {&changed, &unchanged}) {
    for (const auto& name : *names) {
      updater::FileInfo file(W(name), W(Wide("bases")));
      // The list being walked decides the status, by its address: changed {a} and unchanged {b}
      // give a with status 1, then b with status 0.
      file.status = names == &changed ? 1 : 0;
      update.files.push_back(file);
    }
  }
  const auto answers = events_->Fire(update);
  if (answers.empty()) return oru::kResultNotFound;
  return answers.front();
}

// The order matters: the manager is detached from the subscription and shut down, then taken out
// of the host's locator before its reference is released, so that no lookup through the host
// reaches a released manager. The result is Shutdown's alone. A second call finds manager_ null
// and does nothing, which lets the destructor call Stop unconditionally.
oru::ResultCode UpdateProduct::Stop() {
  if (!manager_) return oru::kResultNoError;
  (void)manager_->Deinitialize(subscription_.get());
  const oru::ResultCode code = manager_->Shutdown();
  (void)host.locator.RemoveLocator(static_cast<oru::IServiceLocator*>(manager_));
  manager_->Release();
  manager_ = nullptr;
  return code;
}

// The lookup's result code is dropped; callers tell a failure, or a product that is not started,
// by the null pointer.
oru::objptr_t<update_service::IUpdateProbe> UpdateProduct::Probe(oru::service_key_t key) {
  oru::objptr_t<update_service::IUpdateProbe> probe;
  if (manager_) {
    (void)static_cast<oru::IServiceLocator*>(manager_)->GetInterface(
        update_service::IUpdateProbe::kIid, key, probe.put_void());
  }
  return probe;
}

uint32_t UpdateProduct::VersionOf(oru::service_key_t key) {
  const auto probe = Probe(key);
  return probe ? probe->Version() : 0;
}

oru::objptr_t<oru::IWeakServicePtr> UpdateProduct::WeakProbe(oru::service_key_t key) {
  oru::objptr_t<oru::IWeakServicePtr> weak;
  if (manager_) {
    (void)manager_->CreateWeakPtr(update_service::IUpdateProbe::kIid, key, weak.put(), false);
  }
  return weak;
}

oru::ResultCode UpdateProduct::Collect() {
  if (!manager_) return oru::kResultInvalidState;
  // Unused services are freed first, since a module can be unloaded only once its instances are
  // gone.
  const oru::ResultCode freed = manager_->FreeUnusedServices();
  if (oru::Failed(freed)) return freed;
  oru::objptr_t<tarvik::service_manager::module_manager::IGarbageCollector> garbage;
  const oru::ResultCode found = module_manager_->QueryInterface(
      tarvik::service_manager::module_manager::IGarbageCollector::kIid, garbage.put_void());
  if (oru::Failed(found)) return found;
  (void)garbage->SetUnloadDelay(0);
  const oru::ResultCode collected = garbage->CollectGarbage();
  // Success codes other than zero are folded into kResultNoError, so callers can compare with it
  // directly.
  return oru::Failed(collected) ? collected : oru::kResultNoError;
}

std::vector<std::string> UpdateProduct::ShadowFiles() const {
  std::vector<std::string> names;
  std::error_code error;
  // With the error_code overload, a folder that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(Native("cache"), error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> UpdateProduct::LoadedShadowFiles() const {
  // The kernel lists resolved paths in the maps file, so links in the folder's own path are
  // resolved before comparing.
  const std::string cache = std::filesystem::canonical(Native("cache")).string() + "/";
  std::set<std::string> names;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    const auto at = line.find(cache);
    // The text after the folder is kept: a line ending in /tmp/p/cache/a.dll gives a.dll. A module
    // has a line for each of its mapped segments, and the set reduces them to one name.
    if (at != std::string::npos) names.insert(line.substr(at + cache.size()));
  }
  return {names.begin(), names.end()};
}

}  // namespace oru_test
