// updater_host.h - what the tests of the update run share: a service database with a real module
// manager, the update suite's control, services of update_service.dll (v1 running, v2 brought by
// an update), a handler that logs and can run a hook, a settings provider of the module's
// settings type, and a run of the updater with its outcome.
//
// The control is made before the database and goes after it, so every instance of the test
// module (which holds the control) is released first. Running instances of v1 are made by the
// database's own creation from the module.
// Thread safety: one thread builds and destroys a host; lookups may come from any thread.

#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "oru/anydescrptr.h"
#include "oru/objptr.h"
#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"
#include "oru/types/basic_string.h"
#include "oru/types/vector.h"
#include "tarvik/service_manager/ieffective_settings_provider.h"
#include "tarvik/service_manager/module_manager/imodule_loader.h"
#include "tests/modules/update_v1/update_service.h"
#include "tests/ulmgr/src/creation_support.h"
#include "tests/ulmgr/src/module_loader_support.h"
#include "tests/ulmgr/src/ulm_test_support.h"
#include "tests/ulmgr/src/update_modules.h"
#include "ulm/iservice_handler.h"
#include "ulm/update_category.h"
#include "ulmgr/src/config_parser/component_record.h"
#include "ulmgr/src/database.h"
#include "ulmgr/src/updater.h"

namespace oru_test {

using Records = oru::types::vector_t<ulm::detail::ComponentRecord>;
using Categories = oru::types::vector_t<ulm::UpdateCategory>;

// A handler that logs its calls ("ConfigureService 0x..", "OnUpdate <old serial> <new
// serial>") and runs its hooks in ConfigureService and, before it looks at the instances, in
// OnUpdate.
class LoggingHandler final
    : public oru::SimpleObjectBase<oru::NoServiceStrategy, ulm::IServiceHandler> {
 public:
  oru::ResultCode CreateService(oru::service_key_t, uint32_t, oru::IObject**) override {
    return oru::kResultNoError;  // no instance: the module makes it
  }
  oru::ResultCode ConfigureService(oru::service_key_t key, oru::IObject* instance) override;
  oru::ResultCode OnUpdate(oru::service_key_t key, oru::IObject* old_instance,
                           oru::IObject* new_instance) override;
  std::vector<std::string> Log();

  std::function<void(oru::service_key_t key)> configure_hook;
  std::function<void()> on_update_hook;
  oru::ResultCode on_update_answer = oru::kResultNoError;

 private:
  std::mutex mutex_;
  std::vector<std::string> log_;
};

// Effective settings of the module's type (UpdateSettings): the level set here, the name asked as
// the label.
class UpdateSettingsProvider final
    : public oru::SimpleObjectBase<oru::NoServiceStrategy,
                                   tarvik::service_manager::IEffectiveSettingsProvider> {
 public:
  explicit UpdateSettingsProvider(oru::IAllocator* allocator) : allocator_(allocator) {}
  oru::ResultCode GetEffectiveSettings(const oru::types::wstring_t& name,
                                       oru::anydescrptr_holder_t<>& settings) override;
  uint32_t level = 5;

 private:
  oru::IAllocator* allocator_;
};

// The outcome of one update run.
struct RunResult {
  Thrown thrown;
  std::vector<std::string> progress;  // the database's level-700 texts of the run
  std::vector<std::string> warnings;  // level 500
  std::vector<std::string> errors;    // level 300
  bool Has(const std::string& text) const;
  bool HasWarning(const std::string& text) const;
  bool HasError(const std::string& prefix) const;
};

struct UpdaterHost {
  UpdaterHost();
  ~UpdaterHost();

  // A record of a class of update_service.dll in a build ("v1", "v2", "v2_unloadable"), with
  // IUpdateProbe as its interface, in the update category.
  static ulm::detail::ComponentRecord Record(oru::service_key_t key, oru::clsid_t clsid,
                                             const std::u16string& name, const std::string& build,
                                             const std::vector<oru::iid_t>& iids = {
                                                 update_service::IUpdateProbe::kIid});
  // update.full (Full under kFullKey) and update.plain (Plain under kPlainKey) of v1.
  static Records FullAndPlain();
  // The same records in another build.
  static Records InBuild(const Records& records, const std::string& build);
  // An update of update_service.dll in the update category.
  static Categories FileUpdate(const std::u16string& file = u"update_service.dll");

  void Register(const Records& records);
  // Registers the records and starts each of their services.
  void RegisterAndStart(const Records& records);
  // Makes the service's running instance (the database's creation from its module).
  void Start(oru::service_key_t key);
  // The running instance as the database hands it out; null when the service has none.
  oru::objptr_t<update_service::IUpdateProbe> Get(oru::service_key_t key);
  uint32_t VersionOf(oru::service_key_t key);
  int32_t Pins(oru::service_key_t key);
  bool HasLive(oru::service_key_t key);

  // One run of the updater over the registered records (as old records) and the new ones.
  RunResult Update(const Records& new_records, const Categories& categories = FileUpdate(),
                   storage::IDataStorage* new_storage = nullptr,
                   const storage::DataStorageChange* change = nullptr,
                   updater::IUpdateableCategoriesProvider* provider = nullptr);

  IUpdateControl& control() { return *modules.control(); }
  std::vector<UpdateEvent> Events(UpdatePoint point) const { return modules.Events(point); }
  // Of the instances of one version only.
  std::vector<UpdateEvent> Events(UpdatePoint point, uint32_t version) const;

  UlmHost host;
  UpdateModules modules{host.locator};
  oru::objptr_t<tarvik::service_manager::module_manager::IModuleLoader> manager;
  DatabaseLocator locator{host};
  std::unique_ptr<ulm::detail::Database> database;
  Records registered;
};

}  // namespace oru_test
