// database.h - Database, the service database at the centre of the service manager.
//
// It holds every configured service (ServiceEntry) and every component (Component, one per
// class id) in two copy-on-write lists, the module entries that components load from, the
// factories registered at run time, pending handlers for services that do not exist yet, the
// data storages that modules and files are read from, and the retired entries that wait for
// collection. It is embedded in the service manager (ULMgr_Impl), which fills its module
// settings during initialisation and forwards its interface operations here. Failures are
// exceptions (errors.h and the program's exception family), with the source "db" and the line
// where the documents name one.
//
// Records of the service manager's initialisation that it keeps: the module manager and the
// personal-locator factory (the manager's own interface, so from the manager's initialisation
// until Finalize the database holds a reference to its manager), the shadow folder and the two
// switches of module loading, and the lazily resolved effective settings provider.
//
// Thread safety: every member may be called from any thread. Locks, all critical sections:
// settings_lock_ guards the module manager, the personal-locator factory and the shadow
// folder; garbage_lock_ the garbage list; category_storage_lock_ the category storages and,
// nested inside it, path_storage_lock_ the path storages; pending_handler_lock_ the pending
// handlers. All are leaves: nothing is called out and no other lock is taken under them, except
// the nesting of the two storage locks. Whole lock order: category lock, entry critical
// section, entry lock, module entry's usage lock, live-service link; the lists' and the
// database's own locks are leaves. Service code (factories, handlers, IShutdown::Shutdown) is
// never called under a database lock; during creation it runs under the entry's write lock.
// Ownership: the database owns its lists, maps and garbage list; entries, components and module
// entries are counted and live as long as anything holds them.

#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

#include "helpers/common/lazy_objptr.h"
#include "helpers/common/memory_label.h"
#include "helpers/common/prefix_tracer_object_root.h"
#include "helpers/common/tick_source.h"
#include "oru/iio.h"
#include "oru/inamed_lock.h"
#include "oru/iobject_factory.h"
#include "oru/iservice_locator.h"
#include "oru/objptr.h"
#include "oru/service_strategy.h"
#include "oru/types/basic_string.h"
#include "oru/types/vector.h"
#include "platform/critical_section.h"
#include "platform/thread_annotations.h"
#include "storage/idata_storage.h"
#include "tarvik/config/component_info.h"
#include "tarvik/config/service_info.h"
#include "tarvik/service_manager/ieffective_settings_provider.h"
#include "tarvik/service_manager/ipersonal_service_locator_factory.h"
#include "tarvik/service_manager/module_manager/imodule_loader.h"
#include "ulm/iservice_handler.h"
#include "ulmgr/src/component_list.h"
#include "ulmgr/src/config_parser/component_record.h"
#include "ulmgr/src/module_entry.h"
#include "ulmgr/src/service_list.h"

namespace ulm::detail {

class CategoryLocker;

class Database : public tag<0x4442>,  // 'DB'
                 public oru::ObjectRootEx<tarvik::common::PrefixTracerObjectRoot> {
 public:
  using StorageRef = oru::objptr_t<storage::IDataStorage>;
  using StorageRefs = oru::types::vector_t<StorageRef>;

  // Takes the host's locator, its allocator and a tracer with the prefix "ulm_db\t"; throws when
  // the locator has no allocator or no tracer, std::bad_alloc for want of memory.
  explicit Database(oru::IServiceLocator* host);
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  oru::IServiceLocator* HostLocator() const noexcept { return GetServiceLocator(); }
  oru::ITracer* Tracer() const noexcept { return GetTracer(); }
  oru::IAllocator* Allocator() const noexcept { return GetAllocator(); }

  // Module settings, set during the manager's initialisation; any thread may read them.
  [[nodiscard]] oru::types::wstring_t ShadowFolder() const ORU_EXCLUDES(settings_lock_);
  void SetShadowFolder(oru::types::wstring_t folder) ORU_EXCLUDES(settings_lock_);
  bool ShadowCopySwitch() const noexcept { return shadow_copy_switch_.load(); }
  void SetShadowCopySwitch(bool on) noexcept { shadow_copy_switch_.store(on); }
  bool CategoryLockSwitch() const noexcept { return category_lock_switch_.load(); }
  void SetCategoryLockSwitch(bool on) noexcept { category_lock_switch_.store(on); }
  platform::CriticalSection& ShadowCopyLock() noexcept { return shadow_copy_lock_; }
  [[nodiscard]] oru::objptr_t<tarvik::service_manager::module_manager::IModuleLoader>
  ModuleManager() const ORU_EXCLUDES(settings_lock_);
  void SetModuleManager(tarvik::service_manager::module_manager::IModuleLoader* manager)
      ORU_EXCLUDES(settings_lock_);
  [[nodiscard]] oru::objptr_t<tarvik::service_manager::IPersonalServiceLocatorFactory>
  PersonalLocatorFactory() const ORU_EXCLUDES(settings_lock_);
  void SetPersonalLocatorFactory(tarvik::service_manager::IPersonalServiceLocatorFactory* factory)
      ORU_EXCLUDES(settings_lock_);
  tarvik::helpers::lazy_objptr<tarvik::service_manager::IEffectiveSettingsProvider>&
  EffectiveSettingsProvider() noexcept {
    return effective_settings_provider_;
  }
  // Where "now" is read (clock.h); the system's counter unless a test gives another source,
  // which must outlive the database.
  const tarvik::helpers::TickSource& Ticks() const noexcept { return *ticks_.load(); }
  void SetTickSource(const tarvik::helpers::TickSource& source) noexcept { ticks_.store(&source); }

  // A new lock object for the category's named lock, from the named-lock factory that the
  // host's locator gives (the factory decides that equal names share one lock). Throws
  // oru::CheckResultFailedException without a factory, tarvik::helpers::NamedObjectError
  // "Can't create RWLock, category" when the factory makes none.
  [[nodiscard]] oru::objptr_t<oru::INamedLock> GetCategoryLock(const oru::types::wstring_t& name);

  ServiceList& Services() noexcept { return services_; }
  ComponentList& Components() noexcept { return components_; }

  // Registers the records in order: a key that has a service already is skipped with a trace
  // (the first registration wins); a class id that has a component already reuses it; records
  // of this call that name one module path share one module entry, whose storage is the
  // category's storage when there is one, else the storage given (null: the file system).
  void RegisterComponents(const oru::types::vector_t<ComponentRecord>& records,
                          storage::IDataStorage* storage);

  // A factory-only component; tarvik::helpers::ComponentError 0x80010105 for a class id that
  // has a component already.
  void RegisterFactory(oru::clsid_t clsid, oru::IObjectFactory* factory);
  // Removes a factory-only component; ComponentError 0x8000004c for an unknown class id,
  // ComponentError2 0x80000042 for a configured one (which stays listed).
  void UnregisterFactory(oru::clsid_t clsid);
  // The component's factory (referenced) into *out: its runtime factory, or the object factory
  // of its module, loaded when needed.
  void GetClassFactory(oru::clsid_t clsid, oru::IObjectFactory** out);

  // Replaces the handler of the service with the key (null clears it); without such a service
  // the handler waits in the pending map for an update that registers the key.
  void SetHandler(oru::service_key_t key, ulm::IServiceHandler* handler);
  // The entry goes into the garbage list; its handler is handed to the caller.
  [[nodiscard]] oru::objptr_t<ulm::IServiceHandler> RetireEntry(ServiceEntry& entry);
  // The pending handler of the key (removed from the map), or none.
  [[nodiscard]] oru::objptr_t<ulm::IServiceHandler> TakePendingHandler(oru::service_key_t key);

  // The data storage of an update category, kept under the category and under its path.
  void SetStorageForPath(const oru::types::wstring_t& category, const oru::types::wstring_t& path,
                         storage::IDataStorage* storage);
  // Forgets the category storages; the path storages stay.
  void ClearModuleStorages();
  // Puts a new storage under a path that has one; false when the path has none.
  bool ReplacePathStorage(const oru::types::wstring_t& path, storage::IDataStorage* storage);

  // Opens the file (referenced stream into *out): from the storage, or from the file system
  // below the folder when no storage is given; with search set, a file missing there is looked
  // for in the other path storages (ascending path order) and then in the file system. Throws
  // tarvik::helpers::Exception "File not found, filename '...'" with the first failure's code.
  void OpenFile(const char16_t* name, const oru::types::wstring_t& folder,
                storage::IDataStorage* storage, bool search, oru::IIO** out);
  // The other places to search: every path storage but the original one in ascending path
  // order, then, when the original place was a storage, one null entry for the file system.
  [[nodiscard]] StorageRefs CollectStorages(storage::IDataStorage* original) const
      ORU_EXCLUDES(path_storage_lock_);

  // Shuts every service down: the personal-locator factory and the settings provider go, every
  // entry moves to the garbage list, the component list is emptied, each distinct live instance
  // that answers oru::IShutdown is shut down once in ascending pointer order (a failure is
  // traced and the next one called), and a final collection pass runs. Harmless when repeated.
  void Finalize();

  // The garbage list as it is now (each entry referenced), and the removal of its entries that
  // no longer have a live record; for the collector.
  [[nodiscard]] EntryRefs CopyGarbage() const ORU_EXCLUDES(garbage_lock_);
  void PurgeReleasedGarbage() ORU_EXCLUDES(garbage_lock_);

  // Service creation and lookup.
  // The interface of the service with the key (0: the first offering the interface id) into
  // *out, created when needed; false when there is no such service or it makes no instance.
  // *out_link, when given, receives one share of the singleton's live-service link.
  bool GetService(oru::iid_t iid, oru::service_key_t key, void** out,
                  LiveServiceLink** out_link = nullptr);
  // The singleton's running instance (referenced), never created here; false without one.
  bool GetLiveService(oru::service_key_t key, oru::objptr_t<oru::IObject>* out);
  void LockService(oru::service_key_t key);
  void UnlockService(oru::service_key_t key);
  // Gives a new instance its settings: the handler and name come from the entry, the settings
  // type and construct interface from the component.
  void ConfigureService(ServiceEntry& entry, const Component& component, oru::IObject* instance)
      ORU_REQUIRES_SHARED(entry.Lock());
  // The entry's new live record of the instance; it must have none.
  void SetLiveService(ServiceEntry& entry, oru::IObject* instance, ModuleEntry* module)
      ORU_REQUIRES(entry.Lock());
  // A new personal locator for the entry (its key, name, tracer prefix and dependency keys) from
  // the personal-locator factory, behind the proxy that the service is given.
  [[nodiscard]] oru::objptr_t<PersonalLocatorProxy> CreatePersonalLocator(ServiceEntry& entry)
      ORU_REQUIRES_SHARED(entry.Lock());

  // Service and component information.
  [[nodiscard]] oru::ResultCode GetServiceName(oru::service_key_t key, oru::types::wstring_t* out);
  void GetAvailableServices(oru::iid_t iid, oru::types::vector_t<uint32_t>* out);
  void GetServiceInfo(oru::service_key_t key, tarvik::config::ServiceInfo* out);
  void RegisterServiceInfo(const tarvik::config::ServiceInfo& info);
  void UnregisterServiceInfo(oru::service_key_t key);
  void GetAvailableComponents(oru::iid_t iid, oru::types::vector_t<uint32_t>* out);
  void GetComponentInfo(oru::clsid_t clsid, tarvik::config::ComponentInfo* out);

 private:
  using StorageMap = std::map<oru::types::wstring_t, StorageRef>;
  using HandlerMap = std::map<oru::service_key_t, oru::objptr_t<ulm::IServiceHandler>>;

  // One place: the storage's file, or without a storage the file below the folder in the file
  // system (through the host's file-system object).
  [[nodiscard]] oru::ResultCode OpenFileInStorage(storage::IDataStorage* storage,
                                                  const oru::types::wstring_t& folder,
                                                  const char16_t* name, oru::IIO** out);
  [[nodiscard]] StorageRef CategoryStorage(const oru::types::wstring_t& category) const
      ORU_EXCLUDES(category_storage_lock_);

  void TraceDuplicate(const ComponentRecord& record) const;
  // GetClassFactory for a component whose module makes its factory.
  void GetModuleClassFactory(Component& component, oru::IObjectFactory** out);

  // The steps of Finalize.
  void MoveServicesToGarbage();
  void ShutDownLiveInstances();

  // The steps of service creation.
  void GetOrCreateInstance(ServiceEntry& entry, oru::objptr_t<oru::IObject>* out,
                           std::unique_ptr<ModuleUsage>& usage, CategoryLocker& locker);
  void CreateService(ServiceEntry& entry, oru::objptr_t<oru::IObject>* out,
                     std::unique_ptr<ModuleUsage>& usage) ORU_REQUIRES(entry.Lock());
  // The instance made by the module's object factory; a usage taken to load the module goes
  // into the slot.
  void CreateFromModule(ServiceEntry& entry, const Component& component,
                        oru::IServiceLocator* locator, oru::objptr_t<oru::IObject>* out,
                        std::unique_ptr<ModuleUsage>& usage) ORU_REQUIRES(entry.Lock());
  void InitService(ServiceEntry& entry, oru::IObject* instance) ORU_REQUIRES(entry.Lock());

  mutable platform::CriticalSection settings_lock_;
  oru::types::wstring_t shadow_folder_ ORU_GUARDED_BY(settings_lock_);
  std::atomic<bool> shadow_copy_switch_{true};
  std::atomic<bool> category_lock_switch_{true};
  platform::CriticalSection shadow_copy_lock_;
  oru::objptr_t<tarvik::service_manager::module_manager::IModuleLoader> module_manager_
      ORU_GUARDED_BY(settings_lock_);
  tarvik::helpers::lazy_objptr<tarvik::service_manager::IEffectiveSettingsProvider>
      effective_settings_provider_;
  oru::objptr_t<tarvik::service_manager::IPersonalServiceLocatorFactory> personal_locator_factory_
      ORU_GUARDED_BY(settings_lock_);
  std::atomic<const tarvik::helpers::TickSource*> ticks_;
  ServiceList services_;
  ComponentList components_;
  mutable platform::CriticalSection garbage_lock_;
  EntryRefs garbage_ ORU_GUARDED_BY(garbage_lock_);
  mutable platform::CriticalSection category_storage_lock_;
  StorageMap category_storages_ ORU_GUARDED_BY(category_storage_lock_);
  mutable platform::CriticalSection path_storage_lock_;
  StorageMap path_storages_ ORU_GUARDED_BY(path_storage_lock_);
  platform::CriticalSection pending_handler_lock_;
  HandlerMap pending_handlers_ ORU_GUARDED_BY(pending_handler_lock_);
};

}  // namespace ulm::detail
