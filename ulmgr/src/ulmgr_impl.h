// ulmgr_impl.h - ULMgr_Impl, the service manager: the one object through which the host and the
// product facade reach the service manager core.
//
// Created through this module's factory (class id 0x9b8ee6ed) as
// oru::Object<ULMgr_Impl, oru::LocatorObjectFactory> on the host's locator. It owns the service
// database and exposes 24 interfaces, each a thin entry that checks its arguments, forwards to
// the database, the module loader, the updater or the collector, and turns every failure into a
// result code. QueryInterface answers 22 of them (id 0 gives IServiceManager); IOptions is
// answered only through GetInterface, IShutdown only through QueryInterface, IUpdateEvents by
// neither.
//
// Error convention of every operation: argument checks first (null pointers and a required key
// of 0 give 0x80000046, without a trace); failures inside are exceptions; an operation may first
// write its own level-300 record; oru::ManageException turns the exception into the code and
// traces it on the manager's tracer ("ulm\t"); the operation's failure text, when it has one,
// follows alone at level 300. No exception leaves an operation.
//
// Life: constructed -> initialised (Init2) -> shut down (Shutdown) -> destroyed. From a
// successful Init2 until Shutdown the database holds the manager's own personal-locator
// factory, so an initialised manager goes only after Shutdown. A service instance that its
// client still holds after Shutdown keeps the manager alive through its personal locator, so a
// host lets go of its services when they are told of the shutdown. A manager that never ran
// Shutdown runs it from its destructor. Shutdown is best-effort: every step runs even when one
// fails, the database is always finalized and the persistent storage's transaction always ends
// committed; the first failure is the answer.
//
// Thread safety: every operation may be called from any thread; the manager starts no thread.
// The two flags are interlocked. collection_lock_ (not re-entrant) is held shared by
// FreeUnusedServices for a whole pass and exclusively only by Shutdown while it closes
// collection: code that runs inside a pass (a service's destructor) must not call
// FreeUnusedServices or Shutdown of the same manager, and a host stops its periodic collector
// before Shutdown (a service released under the exclusive lock that waits for a thread inside
// FreeUnusedServices would wait for ever). update_lock_ (not re-entrant) serialises update runs:
// DoUpdate holds it across the whole run, and Shutdown holds it from its start (after the
// second-call check), so no run overlaps another or the closing, and a run that comes after
// Shutdown is refused. Code that runs inside an update run (delegates, handlers, a new
// instance's Verify and Init) must not start an update or Shutdown of the same manager, and
// Shutdown unsubscribes from the host's update events while it holds the lock, so an events
// source must not wait in Unsubscribe for a report it is delivering. The configuration records
// are read and replaced by update runs only under update_lock_. The members that initialisation
// sets (bases folder, module manager, XML storage factory, persistent manager, transaction,
// configuration records, data-storage paths) are set by the host's start-up sequence before
// services are requested and only read afterwards; the database, the zombie and the lazy
// settings filter lock themselves.
// Ownership: the manager owns its database, its transaction and its records, and holds
// references to the host's locator, its allocator, the module manager, the XML storage factory,
// the persistent manager, the zombie and the settings filter.

#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "helpers/common/events_subscription.h"
#include "helpers/common/lazy_objptr.h"
#include "helpers/common/memory_label.h"
#include "helpers/common/prefix_tracer_object_root.h"
#include "kvs/key_value_database.h"
#include "oru/ifactory_registry.h"
#include "oru/interface_list.h"
#include "oru/iservice_locator.h"
#include "oru/ishutdown.h"
#include "oru/iweak_service_ptr.h"
#include "oru/ixml_storage_factory.h"
#include "oru/object.h"
#include "oru/objptr.h"
#include "oru/service_strategy.h"
#include "oru/sync/rw_spin_lock.h"
#include "oru/types/basic_string.h"
#include "oru/types/vector.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"
#include "storage/idata_storage_events.h"
#include "tarvik/config/icomponent_config.h"
#include "tarvik/config/iservice_config.h"
#include "tarvik/config/iservice_name_mapper.h"
#include "tarvik/service_manager/igarbage_collector.h"
#include "tarvik/service_manager/ipersonal_service_locator_factory.h"
#include "tarvik/service_manager/iservice_settings_applyer.h"
#include "tarvik/service_manager/isettings_filter.h"
#include "tarvik/service_manager/module_manager/imodule_loader.h"
#include "ulm/detail/deprecated_storage_module_loader.h"
#include "ulm/detail/effective_settings_provider_holder.h"
#include "ulm/detail/persistent_storage_accessor.h"
#include "ulm/detail/persistent_storage_transaction.h"
#include "ulm/idata_storage_handler.h"
#include "ulm/imodule_loader.h"
#include "ulm/ioptions.h"
#include "ulm/iservice_manager.h"
#include "ulm/iservice_manager_initializer.h"
#include "ulm/iservice_settings.h"
#include "ulm/istorage_accessor.h"
#include "ulm/iupdater.h"
#include "ulmgr/src/config_parser/component_record.h"
#include "ulmgr/src/database.h"
#include "ulmgr/src/ipersistent_manager.h"
#include "ulmgr/src/storage_transaction.h"
#include "ulmgr/src/zombie.h"
#include "updater/iupdate_events.h"

namespace ulm::detail {

class ULMgr_Impl : public tag<0x554c4d>,  // 'ULM'
                   public ulm::IServiceManager,
                   public ulm::IUpdater,
                   public ulm::IModuleLoader,
                   public ulm::IStorageAccessor,
                   public oru::IWeakServicePtrFactory,
                   public oru::IServiceLocator,
                   public oru::IFactoryRegistry,
                   public oru::IShutdown,
                   public ulm::IOptions,
                   public updater::IUpdateEvents,
                   public storage::IDataStorageEvents,
                   public ulm::IDataStorageHandler,
                   public DEPRECATED_IStorageModuleLoader,
                   public ulm::IServiceManagerInitializer,
                   public tarvik::config::IServiceNameMapper,
                   public tarvik::config::IServiceConfig,
                   public tarvik::config::IComponentConfig,
                   public tarvik::service_manager::IServiceSettingsApplyer,
                   public tarvik::service_manager::IPersonalServiceLocatorFactory,
                   public tarvik::service_manager::IGarbageCollector,
                   public tarvik::service_manager::IIssue167614AwareGarbageCollector,
                   public IEffectiveSettingsProviderHolder,
                   public IPersistentStorageTransaction,
                   public IPersistentStorageAccessor,
                   public oru::ObjectRootEx<tarvik::common::PrefixTracerObjectRoot> {
 public:
  static constexpr oru::clsid_t kClsid = 0x9b8ee6ed;

  // What QueryInterface answers, the first for id 0 too.
  using Interfaces = oru::Interfaces<
      ulm::IServiceManager, ulm::IUpdater, ulm::IModuleLoader, ulm::IStorageAccessor,
      oru::IWeakServicePtrFactory, oru::IServiceLocator, oru::IFactoryRegistry, oru::IShutdown,
      storage::IDataStorageEvents, ulm::IDataStorageHandler, DEPRECATED_IStorageModuleLoader,
      ulm::IServiceManagerInitializer, tarvik::config::IServiceNameMapper,
      tarvik::config::IServiceConfig, tarvik::config::IComponentConfig,
      tarvik::service_manager::IServiceSettingsApplyer,
      tarvik::service_manager::IPersonalServiceLocatorFactory,
      tarvik::service_manager::IGarbageCollector,
      tarvik::service_manager::IIssue167614AwareGarbageCollector, IEffectiveSettingsProviderHolder,
      IPersistentStorageTransaction, IPersistentStorageAccessor>;
  // What GetInterface answers for the manager's own class.
  using OwnInterfaces = oru::Interfaces<
      ulm::IServiceManager, ulm::IUpdater, ulm::IModuleLoader, ulm::IStorageAccessor,
      oru::IWeakServicePtrFactory, oru::IServiceLocator, oru::IFactoryRegistry, ulm::IOptions,
      tarvik::config::IServiceNameMapper, tarvik::config::IServiceConfig,
      tarvik::config::IComponentConfig, tarvik::service_manager::IServiceSettingsApplyer,
      tarvik::service_manager::IPersonalServiceLocatorFactory,
      tarvik::service_manager::IGarbageCollector,
      tarvik::service_manager::IIssue167614AwareGarbageCollector, IEffectiveSettingsProviderHolder,
      IPersistentStorageTransaction, IPersistentStorageAccessor>;
  using Self = oru::Object<ULMgr_Impl, oru::LocatorObjectFactory>;

  // Throws what the object root throws (a locator without an allocator or a tracer) and
  // oru::CheckResultFailedException with the code of a zombie that cannot be made.
  explicit ULMgr_Impl(oru::IServiceLocator* locator);
  ~ULMgr_Impl();

  // The manager behind its first interface, as the zombie hands it to weak pointers.
  static ULMgr_Impl* From(ulm::IServiceManager* manager) noexcept {
    return static_cast<ULMgr_Impl*>(manager);
  }

  Database& GetDatabase() noexcept { return database_; }
  Zombie& GetZombie() noexcept { return *zombie_.get(); }

  // ulm::IServiceManager
  oru::ResultCode Init(const char16_t* config_file, const char16_t* second_path,
                       const char16_t* cache_folder) override;
  oru::ResultCode LockService(oru::service_key_t key) override;
  oru::ResultCode UnlockService(oru::service_key_t key) override;
  oru::ResultCode SetHandler(oru::service_key_t key, ulm::IServiceHandler* handler) override;
  oru::ResultCode RegisterService(oru::service_key_t key, const oru::iid_t* ids, uint32_t count,
                                  oru::IObject* object) override;
  oru::ResultCode UnregisterService(oru::service_key_t key) override;
  oru::ResultCode GetLiveService(oru::service_key_t key, oru::IObject** out) override;

  // ulm::IUpdater
  oru::ResultCode Update(const oru::types::vector_t<ulm::UpdateCategory>& categories) override;

  // ulm::IModuleLoader
  oru::ResultCode LoadModule(const char16_t* path, uint32_t unused, ulm::IModule** out) override;

  // ulm::IStorageAccessor
  oru::ResultCode LoadModule(const char16_t* path, storage::IDataStorage* storage, bool search,
                             ulm::IModule** out) override;
  oru::ResultCode OpenFile(const char16_t* path, storage::IDataStorage* storage, bool search,
                           oru::IIO** out) override;
  oru::ResultCode InstantiateAsFilesystemObject(const char16_t* path,
                                                storage::IDataStorage* storage, bool search,
                                                oru::types::wstring_t* out_path) override;

  // oru::IWeakServicePtrFactory
  oru::ResultCode CreateWeakPtr(oru::iid_t iid, oru::service_key_t key, oru::IWeakServicePtr** out,
                                bool pin) override;

  // oru::IServiceLocator
  oru::ResultCode GetInterface(oru::iid_t iid, oru::service_key_t key, void** out) override;

  // oru::IFactoryRegistry
  oru::ResultCode Register(oru::clsid_t clsid, oru::IObjectFactory* factory) override;
  oru::ResultCode Unregister(oru::clsid_t clsid) override;
  oru::ResultCode GetClassFactory(oru::clsid_t clsid, oru::IObjectFactory** out) override;

  // oru::IShutdown
  oru::ResultCode Shutdown() override;

  // ulm::IOptions
  oru::ResultCode SetOption(bool shadow_copies) override;
  oru::ResultCode SetOptions(bool switches) override;

  // updater::IUpdateEvents
  oru::ResultCode UnusedSlot3() override { return oru::kResultNoError; }
  oru::ResultCode OnUpdateInstalled(const updater::UpdateInfo& update) override;
  oru::ResultCode UnusedSlot5() override { return oru::kResultNoError; }

  // storage::IDataStorageEvents
  oru::ResultCode OnDataStorageChanged(storage::IDataStorage* storage,
                                       const storage::DataStorageChange* change) override;
  oru::ResultCode UnusedSlot4() override { return oru::kResultNoError; }

  // ulm::IDataStorageHandler
  oru::ResultCode Initialize(storage::IDataStorageSubscription* subscription) override;
  oru::ResultCode Deinitialize(storage::IDataStorageSubscription* subscription) override;

  // DEPRECATED_IStorageModuleLoader: IStorageAccessor::LoadModule without search.
  oru::ResultCode LoadModule(const char16_t* path, storage::IDataStorage* storage,
                             ulm::IModule** out) override {
    return LoadModule(path, storage, false, out);
  }

  // ulm::IServiceManagerInitializer
  oru::ResultCode Init2(const oru::types::wstring_t& service_module_path,
                        const oru::types::vector_t<oru::types::wstring_t>& config_files,
                        const oru::types::wstring_t& bases_folder,
                        const oru::types::wstring_t& cache_folder,
                        tarvik::service_manager::module_manager::IModuleLoader* module_manager,
                        oru::IXmlStorageFactory* xml_storage_factory,
                        kvs::KeyValueDatabase* key_value_storage) override;

  // tarvik::config::IServiceNameMapper
  oru::ResultCode GetServiceName(oru::service_key_t key, oru::types::wstring_t* out) override;
  oru::ResultCode GetServiceKey(const oru::types::wstring_t& name,
                                oru::service_key_t* out) override;

  // tarvik::config::IServiceConfig
  oru::ResultCode GetAvailableServices(oru::iid_t iid,
                                       oru::types::vector_t<uint32_t>* out) override;
  oru::ResultCode GetServiceInfo(oru::service_key_t key, tarvik::config::ServiceInfo* out) override;
  oru::ResultCode RegisterServiceInfo(const tarvik::config::ServiceInfo& info) override;
  oru::ResultCode UnregisterServiceInfo(oru::service_key_t key) override;

  // tarvik::config::IComponentConfig
  oru::ResultCode GetAvailableComponents(oru::iid_t iid,
                                         oru::types::vector_t<uint32_t>* out) override;
  oru::ResultCode GetComponentInfo(oru::clsid_t clsid, tarvik::config::ComponentInfo* out) override;
  oru::ResultCode NotImplemented5() override { return oru::kResultNotImplemented; }
  oru::ResultCode NotImplemented6() override { return oru::kResultNotImplemented; }

  // tarvik::service_manager::IServiceSettingsApplyer
  oru::ResultCode ApplySettingsToLiveService(const tarvik::service_manager::ServiceId& id,
                                             const oru::anydescrptr_holder_t<>& settings) override;
  oru::ResultCode ActualizeSettingsOfLiveService(
      const tarvik::service_manager::ServiceId& id) override;

  // tarvik::service_manager::IPersonalServiceLocatorFactory
  oru::ResultCode CreatePersonalLocator(
      const tarvik::service_manager::ServiceId& id, const oru::types::string_t& tracer_prefix,
      const oru::types::vector_t<tarvik::service_manager::DependencyEntry>& objects,
      const oru::types::vector_t<uint32_t>& dependency_keys, oru::IServiceLocator** out) override;

  // tarvik::service_manager::IGarbageCollector: 0x8000006a once Shutdown closed collection.
  oru::ResultCode FreeUnusedServices() override;
  // tarvik::service_manager::IIssue167614AwareGarbageCollector: without the collection lock.
  oru::ResultCode FreeUnusedServicesAggressive() override;

  // IEffectiveSettingsProviderHolder
  oru::ResultCode SetEffectiveSettingsProvider(
      tarvik::service_manager::IEffectiveSettingsProvider* provider) override;
  oru::ResultCode GetEffectiveSettingsProvider(
      tarvik::service_manager::IEffectiveSettingsProvider** out) override;

  // IPersistentStorageTransaction
  oru::ResultCode BeginTransaction() override;

  // IPersistentStorageAccessor
  oru::ResultCode GetPersistentStorage(const oru::types::wstring_t& name,
                                       oru::IPersistentStorage** out) override;

  // The interfaces that the manager answers itself: the module manager's two (key 0 or its
  // class id), then, with key 0 or the manager's class id, the "own" interfaces, and with the
  // manager's class id anything its QueryInterface answers. 0x80000001 when it does not.
  [[nodiscard]] oru::ResultCode GetOwnInterface(oru::iid_t iid, oru::service_key_t key,
                                                void** out) noexcept;

  // The persistent storage's transaction (Init2 makes it over its key-value storage): Shutdown
  // begins it first and commits it last. Throws oru::BadQueryInterfaceException when the
  // storage has no oru::IStorageTransaction.
  void AttachStorageTransaction(kvs::KeyValueDatabase* storage);

 private:
  // One collection pass over the database; never throws.
  void FreeUnusedServicesImpl(bool aggressive) noexcept;

  // Re-reads the updated files and hands the old and the new configuration to the updater; the
  // records are replaced only when the run succeeded. Takes update_lock_; failures throw.
  void DoUpdate(const oru::types::vector_t<ulm::UpdateCategory>& categories,
                storage::IDataStorage* new_storage, const storage::DataStorageChange* change)
      ORU_EXCLUDES(update_lock_);
  void DoUpdateUnlocked(const oru::types::vector_t<ulm::UpdateCategory>& categories,
                        storage::IDataStorage* new_storage,
                        const storage::DataStorageChange* change) ORU_REQUIRES(update_lock_);

  // Inside a catch handler: the code of the exception, traced by oru::ManageException, then the
  // failure text (null: none) alone at level 300.
  [[nodiscard]] oru::ResultCode HandleFailure(const char* failure_text) noexcept;
  // The convention around a call that answers nothing: 0, or the code of what it threw, after
  // the operation's own level-300 record (written by own_record) and the failure text.
  template <class Call, class OwnRecord>
  [[nodiscard]] oru::ResultCode Guarded(const char* failure_text, Call&& call,
                                        OwnRecord&& own_record) noexcept {
    try {
      call();
      return oru::kResultNoError;
    } catch (...) {
      own_record();
      return HandleFailure(failure_text);
    }
  }
  template <class Call>
  [[nodiscard]] oru::ResultCode Guarded(const char* failure_text, Call&& call) noexcept {
    return Guarded(failure_text, std::forward<Call>(call), [] {});
  }

  // Throws oru::CheckResultFailedException with the code, the source "ulmgr_impl" and the line
  // when the code is a failure.
  static void ThrowIfFailed(oru::ResultCode code, int32_t line);

  // Initialisation (host start-up thread, before services are requested).
  // The configuration files that are not empty, each combined with the executable's folder.
  [[nodiscard]] static oru::types::vector_t<oru::types::wstring_t> MakeConfigPaths(
      const oru::types::vector_t<oru::types::wstring_t>& config_files,
      const oru::types::wstring_t& executable_folder);
  // Reads the configuration files and folders into the database; returns the records.
  [[nodiscard]] oru::types::vector_t<ComponentRecord> LoadConfiguration(
      const oru::types::vector_t<oru::types::wstring_t>& paths);
  // Releases what a failed Init2 set, so that Init2 may be called again.
  void UndoInit2() noexcept;
  // Opens and subscribes the data storage of every update category and reads their
  // configuration; throws.
  void InitializeDataStorages(storage::IDataStorageSubscription* subscription);

  // Settings of running services. The live instance (referenced) and the descriptions of the
  // service and its component; false when the service is not running. Throws when the key of a
  // name-only id cannot be found, the service cannot be described, or the key and the name of
  // the id name different services (0x80000046).
  bool FindLiveService(const tarvik::service_manager::ServiceId& id,
                       oru::objptr_t<oru::IObject>* live, tarvik::config::ServiceInfo* service,
                       tarvik::config::ComponentInfo* component);
  // The running instance's settings interface (referenced) and its settings type: 0,
  // 0x8000004c when it is not running, 0x86440002 when its component has no settings interface.
  // Throws when the instance lacks that interface and as FindLiveService.
  [[nodiscard]] oru::ResultCode GetLiveServiceSettings(const tarvik::service_manager::ServiceId& id,
                                                       oru::objptr_t<ulm::IServiceSettings>* out,
                                                       uint32_t* settings_type);
  // The settings through the filter chain (which may change them in place), then to the
  // service; a veto or a failing SetSettings throws tarvik::helpers::ServiceError.
  void SetSettingsThroughFilter(const tarvik::service_manager::ServiceId& id,
                                oru::anydescrptr_holder_t<>& settings,
                                ulm::IServiceSettings* service);

  // Members in the order of the documents; they go in the reverse order.
  Database database_;
  oru::types::wstring_t bases_folder_;
  oru::RwSpinLock collection_lock_;
  platform::Mutex update_lock_;
  std::atomic<uint32_t> shutdown_requested_{0};
  std::atomic<uint32_t> collection_closed_{0};
  std::atomic<bool> initialised_{false};
  std::atomic<bool> data_storages_{false};
  bool dependencies_switch_ = false;
  oru::objptr_t<tarvik::service_manager::module_manager::IModuleLoader> module_manager_;
  oru::objptr_t<oru::IXmlStorageFactory> xml_storage_factory_;
  oru::objptr_t<IPersistentManager> persistent_manager_;
  std::unique_ptr<StorageTransaction> transaction_;
  tarvik::helpers::EventsSubscription<updater::IUpdateEventsSource, updater::IUpdateEvents>
      update_subscription_;
  oru::types::vector_t<oru::types::wstring_t> data_storage_paths_;
  oru::types::vector_t<ComponentRecord> config_records_;
  oru::objptr_t<Zombie::Self> zombie_;
  tarvik::helpers::lazy_objptr<tarvik::service_manager::ISettingsFilterCallback> settings_filter_;
};

}  // namespace ulm::detail
