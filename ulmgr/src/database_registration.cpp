// database_registration.cpp - the service database's registration of configured components and
// of factories registered at run time.

#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "helpers/common/exception.h"
#include "oru/result.h"
#include "oru/sync/lock_traits.h"
#include "oru/sync/scoped_critical_section.h"
#include "oru/trace_stream.h"
#include "ulmgr/src/category_locker.h"
#include "ulmgr/src/database.h"
#include "ulmgr/src/errors.h"
#include "ulmgr/src/module_factory.h"
#include "ulmgr/src/scoped_module_usage.h"

namespace ulm::detail {

namespace {

// Turns configuration records into components, module entries and service entries, and adds or
// removes object factories at run time. A batch is assembled in local collections against
// snapshots of both lists and published at its end, so an exception while assembling leaves the
// lists as they were. A request for a class factory is answered from the component's own factory
// if it has one; otherwise its module is loaded if needed and asked, under the category lock where
// one applies and then the module's usage lock.
constexpr char kSource[] = "db";
constexpr int32_t kRegisterFactoryLine = 513;
constexpr int32_t kUnregisterFactoryLine = 523;
constexpr int32_t kNoFactoryNoModuleLine = 544;
constexpr int32_t kModuleFactoryEntryLine = 582;

}  // namespace

void Database::RegisterComponents(const oru::types::vector_t<ComponentRecord>& records,
                                  storage::IDataStorage* storage) {
  oru::Trace(Tracer(), oru::kTraceProgress, "Registering ", static_cast<uint32_t>(records.size()),
             " components", storage ? " from storage" : "");
  // The new components and entries are published together at the end, so that a registration
  // costs time in proportion to its size and the lists' size, not to their product.
  const oru::objptr_t<ServiceSnapshot> services = services_.GetSnapshot();
  const oru::objptr_t<ComponentSnapshot> components = components_.GetSnapshot();
  // The snapshots do not show what this call adds, so repeats within the batch are tracked here.
  // Of two records with one service key the first wins and the second is traced and skipped; two
  // new keys with one clsid give two entries that share a component.
  std::unordered_set<oru::service_key_t> new_keys;
  std::unordered_map<oru::clsid_t, ComponentRef> new_components;
  // Records of this call that name one module file share its entry; other calls never do.
  std::map<oru::types::wstring_t, oru::objptr_t<ModuleEntry>> modules;
  ComponentRefs component_batch;
  EntryRefs entry_batch;
  component_batch.reserve(records.size());
  entry_batch.reserve(records.size());
  for (const ComponentRecord& record : records) {
    if (ServiceEntry* existing = services->FindByKey(record.service_key)) {
      oru::lock_traits::ReadGuard guard(existing->Lock());
      TraceDuplicate(record);
      continue;
    }
    if (!new_keys.insert(record.service_key).second) {
      TraceDuplicate(record);
      continue;
    }
    // A component that is already registered is reused as it is, and no module entry is made for
    // the record.
    ComponentRef component(components->Find(record.clsid));
    if (!component) {
      ComponentRef& made = new_components[record.clsid];
      if (!made) {
        oru::objptr_t<ModuleEntry>& module = modules[record.module];
        if (!module) {
          // The storage of the record's category goes before the one passed in. The first record
          // that needs an entry for a module file settles this for later ones in the batch.
          const StorageRef category_storage = CategoryStorage(record.category);
          module = oru::objptr_t<ModuleEntry>(
              new ModuleEntry(record.module, category_storage ? category_storage.get() : storage));
        }
        made = CreateComponent(record, module.get());
        component_batch.push_back(made);
      }
      component = made;
    }
    entry_batch.push_back(CreateServiceEntry(record, component.get()));
  }
  // Components go in before the entries that refer to them, so a service from this batch is not
  // listed ahead of its component.
  components_.InsertBatch(component_batch);
  services_.InsertBatch(entry_batch);
}

void Database::TraceDuplicate(const ComponentRecord& record) const {
  oru::Trace(Tracer(), oru::kTraceError, "Duplicate service ignored: '", record.name, "' ",
             oru::trace::ServiceKey{record.service_key});
}

void Database::RegisterFactory(oru::clsid_t clsid, oru::IObjectFactory* factory) {
  const ComponentRef component(new Component(clsid, factory));
  // A refused insert means that the class id is taken; the new factory does not replace the
  // registered component.
  if (!components_.Insert(component.get())) {
    oru::detail::ThrowAt(tarvik::helpers::ComponentError(u"Can't register factory", clsid,
                                                         oru::kResultAlreadyExists),
                         kSource, kRegisterFactoryLine);
  }
}

void Database::UnregisterFactory(oru::clsid_t clsid) {
  const ComponentRef component = components_.GetComponent(clsid);
  // A component that is not factory-only, such as one configured with a module, is refused and
  // stays registered.
  if (!component->IsFactoryOnly()) {
    oru::detail::ThrowAt(
        ComponentError2(u"Can't unregister factory", component.get(), oru::kResultNotSupported),
        kSource, kUnregisterFactoryLine);
  }
  (void)components_.Erase(clsid);
}

void Database::GetClassFactory(oru::clsid_t clsid, oru::IObjectFactory** out) {
  const ComponentRef component = components_.GetComponent(clsid);
  if (oru::IObjectFactory* factory = component->Factory()) {
    // The caller gets a reference of its own and has to release it.
    factory->AddRef();
    *out = factory;
    return;
  }
  if (!component->Module()) {
    oru::detail::ThrowAt(ComponentError2(u"Both factory and module are NULL in component",
                                         component.get(), oru::kResultNotSupported),
                         kSource, kNoFactoryNoModuleLine);
  }
  GetModuleClassFactory(*component.get(), out);
}

void Database::GetModuleClassFactory(Component& component, oru::IObjectFactory** out) {
  ModuleEntry& module = *component.Module();
  oru::types::wstring_t category;
  {
    oru::ScopedCriticalSection lock(module.UsageLock());
    if (!module.IsLoadedUnlocked() && component.IsCategoryFileModule()) {
      category = component.Category();
    }
  }
  // The category lock comes before the usage lock, as in every creation.
  CategoryLocker locker(*this);
  if (!category.empty()) locker.Lock(category);
  ScopedModuleUsage usage;
  // Declared after the usage, so on a failure the factory is released before the usage of its
  // library ends.
  oru::objptr_t<oru::IObjectFactory> factory;
  {
    oru::ScopedCriticalSection lock(module.UsageLock());
    // Tested again, since the usage lock was left while the category lock was being taken and
    // another thread may have loaded the module meanwhile.
    if (!module.IsLoadedUnlocked())
      AcquireModuleUsageUnlocked(*this, component, module, usage.Slot());
    const oru::ResultCode code =
        GetModuleFactoryUnlocked(component, module, HostLocator(), factory.put());
    if (oru::Failed(code)) {
      oru::detail::ThrowAt(ComponentError2(u"oruGetObjectFactory call failed", &component, code),
                           kSource, kModuleFactoryEntryLine);
    }
  }
  // A failing unlock must not leave the caller a factory it does not know it has.
  locker.Unlock();
  *out = factory.detach();
}

}  // namespace ulm::detail
