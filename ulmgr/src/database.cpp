// database.cpp - the service database: construction, module settings, handlers, data storages,
// opening files, the garbage list and the shutdown of all services.

#include "ulmgr/src/database.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "helpers/common/exception.h"
#include "helpers/common/path.h"
#include "oru/catch_all.h"
#include "oru/ishutdown.h"
#include "oru/result.h"
#include "oru/sync/lock_traits.h"
#include "oru/sync/scoped_critical_section.h"
#include "oru/trace_stream.h"
#include "storage/ifile_system.h"
#include "ulmgr/src/service_garbage_collector.h"

namespace ulm::detail {

namespace {

// Holds the service manager's shared state in groups, each under its own critical section, and
// takes it apart at shutdown. The setters swap the old value into a variable that outlives the
// lock guard, so a release that may run an object's destructor happens after the lock is left. A
// service goes out of use in two stages: its entry joins the garbage list and gives up its
// handler, and later it is dropped from that list once it has no live record. Finalize drives this
// for all services in an order its steps depend on, and the destructor runs it too. Opening a file
// tries one place first and, if asked, the others.
constexpr char kSource[] = "db";
// Passed to ThrowAt as the position of the error instead of the real place in this source: 892
// when the file was tried in one place only, 908 when the search through the other places failed
// as well.
constexpr int32_t kFileNotFoundLine = 892;
constexpr int32_t kFileNotFoundAfterSearchLine = 908;

using oru::trace::ResultMessage;

// The name goes in as given, unjoined with the folder: name "a.dll" and folder "mods" give "File
// not found, filename 'a.dll', append path 'mods'". The code is the caller's choice, so the cause
// of the failure is kept beside the text.
[[noreturn]] void ThrowFileNotFound(const char16_t* name, const oru::types::wstring_t& folder,
                                    oru::ResultCode code, int32_t line) {
  oru::types::wstring_t text(u"File not found, filename '");
  text.append(name);
  text.append(u"', append path '");
  text.append(folder);
  text.append(u"'");
  oru::detail::ThrowAt(tarvik::helpers::Exception(std::move(text), code), kSource, line);
}

}  // namespace

// ticks_ starts at the system's source and SetTickSource takes a reference, so Ticks() has a
// source to dereference from the start.
Database::Database(oru::IServiceLocator* host)
    : ObjectRootEx(host, "ulm_db\t"),
      effective_settings_provider_(host),
      ticks_(&tarvik::helpers::SystemTickSource()) {}

Database::~Database() {
  oru::Trace(Tracer(), oru::kTraceLifecycle, "ULM db destroying");
  // An exception that left a destructor would end the process, so a failure of Finalize is handed
  // to ManageException and destruction goes on.
  try {
    Finalize();
  } catch (...) {
    (void)oru::ManageException({Tracer(), nullptr});
  }
  // Takes what the final pass left behind, or the whole list if Finalize threw before it. The
  // local goes at the end of this body, so these references are dropped while the database's
  // members still exist.
  EntryRefs garbage;  // the entries go after the lock is left
  {
    oru::ScopedCriticalSection lock(garbage_lock_);
    garbage.swap(garbage_);
  }
}

// Returns a copy made under the lock, so a later SetShadowFolder does not change the text a caller
// is using.
oru::types::wstring_t Database::ShadowFolder() const {
  oru::ScopedCriticalSection lock(settings_lock_);
  return shadow_folder_;
}

void Database::SetShadowFolder(oru::types::wstring_t folder) {
  oru::ScopedCriticalSection lock(settings_lock_);
  // The parameter now holds the former text and is destroyed after the guard, so the lock covers
  // no more than the swap.
  shadow_folder_.swap(folder);
}

// The reference is taken under the lock; the caller's loader therefore stays alive even if
// SetModuleManager replaces it straight afterwards.
oru::objptr_t<tarvik::service_manager::module_manager::IModuleLoader> Database::ModuleManager()
    const {
  oru::ScopedCriticalSection lock(settings_lock_);
  return module_manager_;
}

void Database::SetModuleManager(tarvik::service_manager::module_manager::IModuleLoader* manager) {
  // Holds the new manager until the swap and the former one after it. Being declared before the
  // guard, it is destroyed after the lock is left. A null manager clears the setting.
  oru::objptr_t<tarvik::service_manager::module_manager::IModuleLoader> replaced(manager);
  oru::ScopedCriticalSection lock(settings_lock_);
  module_manager_.swap(replaced);
}

oru::objptr_t<tarvik::service_manager::IPersonalServiceLocatorFactory>
Database::PersonalLocatorFactory() const {
  oru::ScopedCriticalSection lock(settings_lock_);
  return personal_locator_factory_;
}

void Database::SetPersonalLocatorFactory(
    tarvik::service_manager::IPersonalServiceLocatorFactory* factory) {
  oru::objptr_t<tarvik::service_manager::IPersonalServiceLocatorFactory> replaced(factory);
  oru::ScopedCriticalSection lock(settings_lock_);
  personal_locator_factory_.swap(replaced);
}

void Database::SetHandler(oru::service_key_t key, ulm::IServiceHandler* handler) {
  oru::objptr_t<ulm::IServiceHandler> replaced(handler);  // the former one, released last
  if (const EntryRef entry = services_.FindByKey(key)) {
    oru::lock_traits::WriteGuard guard(entry->Lock());
    // The new handler goes in and the former one comes back into the same variable, which outlives
    // both the write guard and the entry reference.
    replaced = entry->ExchangeHandlerUnlocked(std::move(replaced));
    return;
  }
  {
    oru::ScopedCriticalSection lock(pending_handler_lock_);
    // A second call for the same key replaces the waiting handler. A null handler leaves a null
    // slot, which TakePendingHandler returns just as it would for a key it does not find.
    pending_handlers_[key].swap(replaced);
  }
  oru::Trace(Tracer(), oru::kTraceWarning, "No service {", oru::trace::ServiceKey{key},
             "} found. Setting handler for future update");
}

// The two locks are taken one after the other, not nested, because the garbage lock is a leaf. The
// handler is returned and not released here, as its release under the entry's write lock could run
// service code there.
oru::objptr_t<ulm::IServiceHandler> Database::RetireEntry(ServiceEntry& entry) {
  {
    oru::ScopedCriticalSection lock(garbage_lock_);
    garbage_.push_back(EntryRef(&entry));
  }
  oru::lock_traits::WriteGuard guard(entry.Lock());
  return entry.ExchangeHandlerUnlocked(nullptr);
}

oru::objptr_t<ulm::IServiceHandler> Database::TakePendingHandler(oru::service_key_t key) {
  oru::ScopedCriticalSection lock(pending_handler_lock_);
  const auto it = pending_handlers_.find(key);
  if (it == pending_handlers_.end()) return {};
  oru::objptr_t<ulm::IServiceHandler> handler = std::move(it->second);
  pending_handlers_.erase(it);
  return handler;
}

// Both maps get the same storage, each with its own reference. The category lock is held until the
// path map is changed too; code that needs both locks must take them in this order or risk a
// deadlock.
void Database::SetStorageForPath(const oru::types::wstring_t& category,
                                 const oru::types::wstring_t& path,
                                 storage::IDataStorage* storage) {
  StorageRef by_category(storage);  // after the swaps: the former values, released last
  StorageRef by_path(storage);
  oru::ScopedCriticalSection category_lock(category_storage_lock_);
  category_storages_[category].swap(by_category);
  oru::ScopedCriticalSection path_lock(path_storage_lock_);
  path_storages_[path].swap(by_path);
}

void Database::ClearModuleStorages() {
  // Receives the whole map, so the storages are released after the lock is left.
  StorageMap cleared;
  oru::ScopedCriticalSection lock(category_storage_lock_);
  cleared.swap(category_storages_);
}

bool Database::ReplacePathStorage(const oru::types::wstring_t& path,
                                  storage::IDataStorage* storage) {
  StorageRef replaced(storage);
  oru::ScopedCriticalSection lock(path_storage_lock_);
  // Looks the path up with find, because operator[] would add an unknown path and the caller could
  // not be told that there was nothing to replace.
  const auto it = path_storages_.find(path);
  if (it == path_storages_.end()) return false;
  it->second.swap(replaced);
  return true;
}

Database::StorageRef Database::CategoryStorage(const oru::types::wstring_t& category) const {
  oru::ScopedCriticalSection lock(category_storage_lock_);
  const auto it = category_storages_.find(category);
  return it == category_storages_.end() ? StorageRef() : it->second;
}

// Example: with storages A and B listed, original A gives B and then null for the file system;
// original null gives A and B without a null, since the file system was the first place tried. A
// storage listed under two paths appears twice.
Database::StorageRefs Database::CollectStorages(storage::IDataStorage* original) const {
  StorageRefs places;
  {
    oru::ScopedCriticalSection lock(path_storage_lock_);
    places.reserve(path_storages_.size() + 1);
    for (const auto& [path, storage] : path_storages_) {
      if (storage.get() != original) places.push_back(storage);
    }
  }
  if (original) places.push_back(StorageRef());
  return places;
}

oru::ResultCode Database::OpenFileInStorage(storage::IDataStorage* storage,
                                            const oru::types::wstring_t& folder,
                                            const char16_t* name, oru::IIO** out) {
  // A storage gets the bare name; the folder matters only for the file system.
  if (storage) return storage->OpenFile(oru::types::wstring_t(name), 0, out);
  oru::objptr_t<storage::IFileSystem> files;
  const oru::ResultCode found = HostLocator()->GetInterface(
      storage::IFileSystem::kIid, storage::IFileSystem::kServiceKey, files.put_void());
  if (oru::Failed(found)) return found;
  // A locator may report success and still give no object, so the pointer is checked separately
  // before it is used.
  if (!files) return oru::kResultUnexpected;
  // Folder "mods" and name "a.dll" are joined as "mods/a.dll" before Normalize.
  oru::types::wstring_t path(folder);
  path.append(u"/");
  path.append(name);
  tarvik::helpers::Path::Normalize(path);
  return files->OpenFile(path.c_str(), storage::IFileSystem::kAccessRead,
                         storage::IFileSystem::kShareRead, storage::IFileSystem::kOpenExisting, 0,
                         out);
}

void Database::OpenFile(const char16_t* name, const oru::types::wstring_t& folder,
                        storage::IDataStorage* storage, bool search, oru::IIO** out) {
  const oru::ResultCode first = OpenFileInStorage(storage, folder, name, out);
  if (oru::Succeeded(first)) return;
  if (!search) ThrowFileNotFound(name, folder, first, kFileNotFoundLine);
  oru::Trace(Tracer(), oru::kTraceWarning, "File \"", name,
             "\" not found in original place. Searching in other storages/filesystem...");
  // The list is a referenced copy, so no storage lock is held while files are opened, and a
  // storage replaced meanwhile stays alive until the loop ends.
  for (const StorageRef& place : CollectStorages(storage)) {
    if (oru::Succeeded(OpenFileInStorage(place.get(), folder, name, out))) return;
  }
  oru::Trace(Tracer(), oru::kTraceWarning, "File \"", name, "\" not found in any place.");
  // Reports the code from the original place; the failures of the other places are dropped, as
  // they say little about where the file was expected.
  ThrowFileNotFound(name, folder, first, kFileNotFoundAfterSearchLine);
}

EntryRefs Database::CopyGarbage() const {
  oru::ScopedCriticalSection lock(garbage_lock_);
  return garbage_;
}

void Database::PurgeReleasedGarbage() {
  // The entries are looked at without the garbage lock (an entry's lock is never taken under
  // it); a retired entry that has lost its live record never gets a new one.
  std::vector<const ServiceEntry*> released;
  for (const EntryRef& entry : CopyGarbage()) {
    oru::lock_traits::ReadGuard guard(entry->Lock());
    if (!entry->LiveUnlocked()) released.push_back(entry.get());
  }
  if (released.empty()) return;
  // Sorted by address for the binary search below, which keeps the work under the garbage lock
  // short.
  std::sort(released.begin(), released.end());
  EntryRefs purged;  // the list's references go after the lock is left
  oru::ScopedCriticalSection lock(garbage_lock_);
  EntryRefs kept;
  // Both vectors get their room before the first entry is moved, so running out of memory here
  // leaves garbage_ untouched.
  kept.reserve(garbage_.size());
  purged.reserve(released.size());
  // Walks the current list, not the earlier copy: with A, B and C listed and B released, A and C
  // are kept in order, and an entry D retired since the copy is kept too.
  for (EntryRef& entry : garbage_) {
    const bool is_released = std::binary_search(released.begin(), released.end(), entry.get());
    (is_released ? purged : kept).push_back(std::move(entry));
  }
  garbage_.swap(kept);
}

void Database::MoveServicesToGarbage() {
  // Readers that took a snapshot earlier may still hold it; new lookups find an empty list. This
  // reference keeps the entries alive until they are in the garbage list.
  const oru::objptr_t<ServiceSnapshot> taken = services_.DetachAll();
  const EntryRefs& entries = taken->Entries();
  oru::Trace(Tracer(), oru::kTraceDetail, "move all services to garbage (",
             static_cast<uint32_t>(entries.size()), ")");
  for (const EntryRef& entry : entries) {
    oru::objptr_t<ulm::IServiceHandler> handler;  // released after the entry's lock
    oru::lock_traits::WriteGuard guard(entry->Lock());
    // Handlers are detached here, before Finalize shuts the instances down.
    handler = entry->ExchangeHandlerUnlocked(nullptr);
  }
  oru::ScopedCriticalSection lock(garbage_lock_);
  garbage_.reserve(garbage_.size() + entries.size());
  for (const EntryRef& entry : entries) garbage_.push_back(entry);
}

void Database::ShutDownLiveInstances() {
  // Copied first and read-locked one by one outside the garbage lock: the updater takes an
  // entry's locks before the garbage lock, so the garbage lock never encloses an entry's.
  const EntryRefs garbage = CopyGarbage();
  // Keyed by the IShutdown pointer, so an instance reached through two entries is shut down once.
  // The reference held as value keeps it alive after the entry's lock is left.
  std::map<oru::IShutdown*, oru::objptr_t<oru::IShutdown>> scheduled;
  for (const EntryRef& entry : garbage) {
    oru::lock_traits::ReadGuard guard(entry->Lock());
    const LiveService* live = entry->LiveUnlocked();
    if (!live) continue;
    oru::objptr_t<oru::IShutdown> shutdown;
    if (oru::Failed(live->Instance()->QueryInterface(oru::IShutdown::kIid, shutdown.put_void())) ||
        !shutdown) {
      continue;
    }
    // Read before the emplace below, which moves the reference out of the variable; the trace
    // needs the address as well.
    oru::IShutdown* key = shutdown.get();
    if (!scheduled.emplace(key, std::move(shutdown)).second) continue;
    oru::Trace(Tracer(), oru::kTraceProgress, "Scheduled IShutdown::Shutdown call for service ",
               entry->TraceIdUnlocked(), " at ", static_cast<const void*>(key));
  }
  // Runs with no entry lock held, so a service may call back into the database from Shutdown. A
  // failure code is traced and the loop goes on to the next instance.
  for (const auto& [pointer, shutdown] : scheduled) {
    oru::Trace(Tracer(), oru::kTraceProgress, "Calling IShutdown::Shutdown for service at ",
               static_cast<const void*>(pointer), " ...");
    const oru::ResultCode code = shutdown->Shutdown();
    if (oru::Failed(code)) {
      oru::Trace(Tracer(), oru::kTraceError, "IShutdown::Shutdown failed: ", ResultMessage{code});
    }
  }
}

// The order matters: ShutDownLiveInstances looks only at the garbage list, so the services must be
// moved there first, and the final pass comes last so that instances get their Shutdown call
// before collection. On a second run the lists are already empty unless something was registered
// or left over in between.
void Database::Finalize() {
  oru::Trace(Tracer(), oru::kTraceLifecycle, "finalizing database");
  // Drops the database's reference to its own manager, which would otherwise form a cycle that
  // keeps the manager alive.
  SetPersonalLocatorFactory(nullptr);
  (void)effective_settings_provider_.Detach();
  {
    StorageMap cleared;  // released after the lock is left
    oru::ScopedCriticalSection lock(path_storage_lock_);
    cleared.swap(path_storages_);
  }
  MoveServicesToGarbage();
  oru::Trace(Tracer(), oru::kTraceDetail, "clear component list");
  (void)components_.DetachAll();
  oru::Trace(Tracer(), oru::kTraceDetail, "call Shutdown() for services");
  ShutDownLiveInstances();
  oru::Trace(Tracer(), oru::kTraceDetail, "begin garbaging");
  ServiceGarbageCollector::FinalPass(*this);
  oru::Trace(Tracer(), oru::kTraceDetail, "end garbaging");
}

}  // namespace ulm::detail
