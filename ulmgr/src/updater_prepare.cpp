// updater_prepare.cpp - the update run's preparation passes: new module entries, components and
// service entries for the queued services, and new instances made from the new modules, set up
// and verified against the old instances. Nothing of an old service changes here.

#include <utility>

#include "oru/iobject_factory.h"
#include "oru/result.h"
#include "oru/sync/lock_traits.h"
#include "oru/sync/scoped_critical_section.h"
#include "oru/trace_stream.h"
#include "ulm/iobject_state.h"
#include "ulmgr/src/database.h"
#include "ulmgr/src/errors.h"
#include "ulmgr/src/scoped_module_usage.h"
#include "ulmgr/src/updater.h"
#include "ulmgr/src/updater_support.h"

namespace ulm::detail {

namespace {

constexpr int32_t kGetObjectFactoryLine = 582;
constexpr int32_t kCreateInstanceLine = 586;
constexpr int32_t kSetStorageLine = 596;
constexpr int32_t kVerifyLine = 611;

}  // namespace

void Updater::ProcessEntries() {
  ModuleMap modules;
  for (const ItemPtr& item : queue_) {
    if (!item->new_entry) ProcessEntry(modules, *item);
    if (item->new_entry && item->live && !item->new_live) ProcessLiveService(*item);
  }
}

void Updater::ProcessEntry(ModuleMap& modules, Item& item) {
  if (!item.update) return;
  oru::ITracer* const tracer = database_.Tracer();
  oru::Trace(tracer, oru::kTraceProgress, "Update: Processing service entry ", item.display_name);
  const ComponentRecord& record = *item.record;
  oru::objptr_t<ModuleEntry>& module = modules[record.module];
  if (!module) {
    module = oru::objptr_t<ModuleEntry>(new ModuleEntry(record.module, new_storage_.get()));
    oru::Trace(tracer, oru::kTraceProgress, "Update: Module is updated: ", record.module);
  }
  item.module = module;
  if (record.md5.size() == 32) module->SetDigestText(record.md5);
  const ComponentRef component = CreateComponent(record, module.get());
  item.new_entry = CreateServiceEntry(record, component.get());
}

void Updater::ProcessLiveService(Item& item) {
  if (!item.update) return;
  oru::ITracer* const tracer = database_.Tracer();
  oru::Trace(tracer, oru::kTraceProgress, "Update: Processing live service ", item.display_name);
  ServiceEntry& entry = *item.new_entry.get();
  // Declared first, so ended after the lock and the references made with it.
  ScopedModuleUsage usage;
  oru::lock_traits::WriteGuard guard(entry.Lock());
  const ComponentRef component(entry.ComponentUnlocked());
  ModuleEntry& module = *component->Module();

  // A re-created instance gets its own personal locator, as every service instance does.
  entry.SetPersonalLocatorUnlocked(database_.CreatePersonalLocator(entry));
  const oru::objptr_t<PersonalLocatorProxy> locator(entry.PersonalLocatorUnlocked());

  ModuleLoadRequest request;
  request.database = &database_;
  request.entry = oru::objptr_t<ModuleEntry>(&module);
  request.use_shadow_copy = component->HasCategory();
  request.resolve_factory = true;
  request.search_other_places = false;
  oru::GetObjectFactoryFn get_factory = nullptr;
  {
    oru::ScopedCriticalSection lock(module.UsageLock());
    ModuleEntry::AcquireUsage(std::move(request), usage.Slot());
    get_factory = module.FactoryEntryUnlocked();
  }

  oru::objptr_t<oru::IObjectFactory> factory;
  oru::ResultCode code = get_factory
                             ? get_factory(locator.get(), component->ClassId(), factory.put())
                             : oru::kResultUnexpected;
  if (oru::Succeeded(code) && !factory) code = oru::kResultUnexpected;
  if (oru::Failed(code)) {
    update::Throw(ServiceEntryError(u"GetObjectFactory failed", &entry, code),
                  kGetObjectFactoryLine);
  }
  oru::objptr_t<oru::IObject> instance;
  code = factory->CreateInstance(locator.get(), 0, instance.put_void());
  if (oru::Succeeded(code) && !instance) code = oru::kResultUnexpected;
  if (oru::Failed(code)) {
    instance.reset();
    update::Throw(ServiceEntryError(u"CreateInstance failed", &entry, code), kCreateInstanceLine);
  }

  if (new_storage_) {
    if (const auto state = update::QueryOf<ulm::IStorageObjectState>(instance.get())) {
      oru::Trace(tracer, oru::kTraceProgress, "Update: Calling SetStorage() for ",
                 item.display_name);
      code = state->SetStorage(new_storage_.get());
      if (oru::Failed(code)) {
        update::Throw(ServiceEntryError(u"Update: Calling SetStorage() failed", &entry, code),
                      kSetStorageLine);
      }
    }
  }
  {
    // Configured as the listed service (its handler and name) with the new component's ids, so
    // that a changed settings type reaches the new instance through its own interface.
    ServiceEntry& listed = *item.entry.get();
    oru::lock_traits::ReadGuard listed_guard(listed.Lock());
    database_.ConfigureService(listed, *component.get(), instance.get());
  }
  if (const auto state = update::QueryOf<ulm::IObjectState>(instance.get())) {
    oru::Trace(tracer, oru::kTraceProgress, "Update: Calling Verify() for ", item.display_name);
    code = state->Verify(item.old_instance.get());
    if (oru::Failed(code)) {
      update::Throw(ServiceEntryError(u"Update: Calling Verify() failed", &entry, code),
                    kVerifyLine);
    }
  }
  database_.SetLiveService(entry, instance.get(), &module);
  item.new_live = entry.LiveUnlocked();
  // Held by the run until it ends, so that a collection of the swapped-out content cannot free
  // it under the handlers' OnUpdate.
  item.new_instance = std::move(instance);
}

}  // namespace ulm::detail
