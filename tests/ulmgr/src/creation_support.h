// creation_support.h - what the tests of service creation share: services whose every step
// follows a script, the factory and handler that make them, a settings provider, and a host
// whose locator reaches the database as the service manager's does.
//
// A Script is shared by a test and the services it makes: each service appends its events
// ("created", "SetStorage", "Construct 7", "Verify", "Init", "destroyed") to the log and answers
// what the script says for the event (0 unless set); the script's hook runs on every event with
// the service's locator, so a service can ask for other services while it is being made.
// Thread safety: a script's log and answers are guarded by its mutex; the hook runs outside it.

#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "oru/anydescrptr.h"
#include "oru/interface_list.h"
#include "oru/iobject_factory.h"
#include "oru/ipersistent_storage.h"
#include "oru/objptr.h"
#include "oru/ser_describe.h"
#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"
#include "tarvik/config/iservice_config.h"
#include "tarvik/facade/ipersistent_data.h"
#include "tarvik/helpers/ipersistent_storage_release_callback.h"
#include "tarvik/service_manager/ieffective_settings_provider.h"
#include "tarvik/service_manager/ipersonal_service_locator_factory.h"
#include "tests/support/probe_interfaces.h"
#include "tests/ulmgr/src/ulm_test_support.h"
#include "ulm/iobject_state.h"
#include "ulm/iservice_construct.h"
#include "ulm/iservice_handler.h"
#include "ulmgr/src/database.h"
#include "ulmgr/src/ipersistent_manager.h"

namespace oru_test {

// The construct interface of the scripted services, under the id their components name.
struct IProbeConstruct : ulm::IServiceConstruct {
  static constexpr oru::iid_t kIid = 0x7e5c0c01;

 protected:
  ~IProbeConstruct() = default;
};

struct ProbeSettings {
  uint32_t level = 0;
};
ORU_SER_DESCRIBE(ProbeSettings, 0x7e5c0c11, "ProbeSettings", ORU_SER_FIELD(level, "level"));

struct OtherSettings {
  uint32_t value = 0;
};
ORU_SER_DESCRIBE(OtherSettings, 0x7e5c0c12, "OtherSettings", ORU_SER_FIELD(value, "value"));

struct Script {
  using Hook = std::function<void(const std::string& event, oru::IServiceLocator* locator)>;

  void Note(const std::string& event);
  oru::ResultCode AnswerFor(const std::string& event);
  std::vector<std::string> Events();
  void SetAnswer(const std::string& event, oru::ResultCode code);

  std::mutex mutex;
  std::vector<std::string> events;
  std::map<std::string, oru::ResultCode> answers;
  Hook hook;
  std::atomic<int> made{0};
  std::atomic<int> alive{0};
};

// A service that follows its script: IProbeA answers its serial number (1 for the first one
// its script made), the object-state interfaces and the construct interface log and answer.
class ScriptedService : public IProbeA,
                        public ulm::IObjectState,
                        public ulm::IStorageObjectState,
                        public IProbeConstruct,
                        public oru::ObjectRootEx<oru::StoreServiceStrategy> {
 public:
  using Interfaces =
      oru::Interfaces<IProbeA, ulm::IObjectState, ulm::IStorageObjectState, IProbeConstruct>;

  explicit ScriptedService(oru::IServiceLocator* locator);
  ~ScriptedService();

  // The script that the next construction on this thread takes.
  static void SetNextScript(Script* script) noexcept;

  oru::ResultCode FinalConstruct();
  int A() override { return serial_; }
  oru::ResultCode Verify(oru::IObject* previous) override;
  oru::ResultCode Init(oru::IObject* previous) override;
  oru::ResultCode SetStorage(storage::IDataStorage* storage) override;
  oru::ResultCode Construct(const void* settings) override;

 private:
  oru::ResultCode Step(const std::string& event);

  Script* script_;
  int serial_;
};

// Makes scripted services with the locator it is given, through that locator's allocator, or
// answers its failure code.
class ScriptedFactory final
    : public oru::SimpleObjectBase<oru::NoServiceStrategy, oru::IObjectFactory> {
 public:
  explicit ScriptedFactory(Script* script) : script_(script) {}
  oru::ResultCode CreateInstance(oru::IServiceLocator* locator, oru::iid_t iid,
                                 void** out) override;
  oru::ResultCode failure = 0;
  std::atomic<int> calls{0};

 private:
  Script* script_;
};

// A handler that makes scripted services over its own locator (it gets none from the
// database) and logs "ConfigureService"; creation and configuration answer what is set.
class ScriptedHandler final
    : public oru::SimpleObjectBase<oru::NoServiceStrategy, ulm::IServiceHandler> {
 public:
  ScriptedHandler(Script* script, oru::IServiceLocator* locator)
      : script_(script), locator_(locator) {}
  oru::ResultCode CreateService(oru::service_key_t key, uint32_t reserved,
                                oru::IObject** out) override;
  oru::ResultCode ConfigureService(oru::service_key_t key, oru::IObject* instance) override;
  oru::ResultCode OnUpdate(oru::service_key_t, oru::IObject*, oru::IObject*) override {
    return oru::kResultNotImplemented;
  }
  oru::ResultCode create_failure = 0;
  bool create_nothing = false;
  oru::ResultCode configure_failure = 0;

 private:
  Script* script_;
  oru::IServiceLocator* locator_;
};

// Effective settings of a chosen structure, or a failure.
class ScriptedProvider final
    : public oru::SimpleObjectBase<oru::NoServiceStrategy,
                                   tarvik::service_manager::IEffectiveSettingsProvider> {
 public:
  explicit ScriptedProvider(oru::IAllocator* allocator) : allocator_(allocator) {}
  oru::ResultCode GetEffectiveSettings(const oru::types::wstring_t& name,
                                       oru::anydescrptr_holder_t<>& settings) override;
  uint32_t level = 7;
  bool wrong_type = false;
  oru::ResultCode failure = 0;
  std::vector<std::u16string> names;

 private:
  oru::IAllocator* allocator_;
};

// A persistent manager that fails every request: storage with 0x80000045 (access denied),
// data with its media error.
class FailingManager final
    : public oru::SimpleObjectBase<oru::NoServiceStrategy, ulm::detail::IPersistentManager> {
 public:
  oru::ResultCode GetPersistentStorage(const oru::types::wstring_t&,
                                       tarvik::helpers::IPersistentStorageReleaseCallback*,
                                       oru::IPersistentStorage**) override {
    return oru::kResultAccessDenied;
  }
  oru::ResultCode GetPersistentData(const oru::types::wstring_t&,
                                    tarvik::facade::IPersistentData**) override {
    return oru::kResultMediaError;
  }
};

// What the service manager is to the database's host locator in these tests: requests go to the
// database first (its exceptions become codes and traces), then to the host's stand-in locator;
// it answers the service configuration and makes personal locators (without a persistent
// manager unless one is set).
class DatabaseLocator final : public oru::IServiceLocator,
                              public tarvik::config::IServiceConfig,
                              public tarvik::service_manager::IPersonalServiceLocatorFactory {
 public:
  explicit DatabaseLocator(UlmHost& host) : host_(host) {}

  void SetDatabase(ulm::detail::Database* database) noexcept { database_ = database; }
  void SetPersistentManager(ulm::detail::IPersistentManager* manager) {
    manager_ = oru::objptr_t<ulm::detail::IPersistentManager>(manager);
  }

  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
  oru::ResultCode QueryInterface(oru::iid_t iid, void** out) override;
  oru::ResultCode GetInterface(oru::iid_t iid, oru::service_key_t key, void** out) override;

  oru::ResultCode GetAvailableServices(oru::iid_t iid,
                                       oru::types::vector_t<uint32_t>* out) override;
  oru::ResultCode GetServiceInfo(oru::service_key_t, tarvik::config::ServiceInfo*) override {
    return oru::kResultNotImplemented;
  }
  oru::ResultCode RegisterServiceInfo(const tarvik::config::ServiceInfo&) override {
    return oru::kResultNotImplemented;
  }
  oru::ResultCode UnregisterServiceInfo(oru::service_key_t) override {
    return oru::kResultNotImplemented;
  }

  oru::ResultCode CreatePersonalLocator(
      const tarvik::service_manager::ServiceId& id, const oru::types::string_t& tracer_prefix,
      const oru::types::vector_t<tarvik::service_manager::DependencyEntry>& objects,
      const oru::types::vector_t<uint32_t>& keys, oru::IServiceLocator** out) override;

  std::atomic<int> personal_locators{0};
  oru::ResultCode personal_locator_failure = 0;

 private:
  UlmHost& host_;
  ulm::detail::Database* database_ = nullptr;
  oru::objptr_t<ulm::detail::IPersistentManager> manager_;
};

// A runtime factory's service in the database: the factory under the class id (registered
// once) and a service of that class under the key.
void AddFactoryService(ulm::detail::Database& database, oru::service_key_t key, oru::clsid_t clsid,
                       oru::IObjectFactory* factory, const char16_t* name, uint32_t flags);

// A database over a DatabaseLocator, with the personal-locator factory set, and short ways to
// register services.
struct CreationHost {
  CreationHost();
  ~CreationHost();

  // A runtime factory's service: the factory under the class id and a service of that class.
  void AddFactoryService(oru::service_key_t key, oru::clsid_t clsid, oru::IObjectFactory* factory,
                         const char16_t* name, uint32_t flags = 0);
  // A configured service (a module path that does not exist unless given).
  void AddRecord(const ulm::detail::ComponentRecord& record,
                 storage::IDataStorage* storage = nullptr);
  // The interface of the service as the database hands it out, or null.
  template <class I>
  oru::objptr_t<I> Get(oru::service_key_t key) {
    oru::objptr_t<I> out;
    (void)database.GetService(I::kIid, key, out.put_void());
    return out;
  }
  // GetInterface through the database's locator: a code as the service manager would answer.
  oru::ResultCode Ask(oru::iid_t iid, oru::service_key_t key, oru::objptr_t<oru::IObject>* out);
  bool HasLive(oru::service_key_t key);
  int32_t Pins(oru::service_key_t key);
  std::vector<std::string> Texts(uint32_t level) const { return host.Texts(level, "ulm_db\t"); }
  // How many of those texts begin with the prefix.
  size_t Count(uint32_t level, const std::string& prefix) const;

  UlmHost host;
  DatabaseLocator locator{host};
  ulm::detail::Database database{&locator};
};

}  // namespace oru_test
