// module_factory.cpp - a component's module loaded for a usage, and its factory fetched.

#include "ulmgr/src/module_factory.h"

#include <utility>

#include "oru/objptr.h"

namespace ulm::detail {

// Builds the load request for one module entry and hands it to ModuleEntry; the second function
// then calls the entry point which that load resolved, so it can work only after a load with
// resolve_factory set.
void AcquireModuleUsageUnlocked(Database& database, const Component& component, ModuleEntry& module,
                                std::unique_ptr<ModuleUsage>& slot) {
  ModuleLoadRequest request;
  request.database = &database;
  request.entry = oru::objptr_t<ModuleEntry>(&module);
  // A wish, not a promise: ModuleLoader clears it when no shadow folder is set or the switch is
  // off.
  request.use_shadow_copy = component.HasCategory();
  request.resolve_factory = true;
  ModuleEntry::AcquireUsage(std::move(request), slot);
}

oru::ResultCode GetModuleFactoryUnlocked(const Component& component, ModuleEntry& module,
                                         oru::IServiceLocator* locator, oru::IObjectFactory** out) {
  *out = nullptr;
  const oru::GetObjectFactoryFn entry_point = module.FactoryEntryUnlocked();
  if (!entry_point) return oru::kResultUnexpected;
  // Held locally, so a factory handed over together with a failure code is released and *out stays
  // null.
  oru::objptr_t<oru::IObjectFactory> factory;
  const oru::ResultCode code = entry_point(locator, component.ClassId(), factory.put());
  if (oru::Failed(code)) return code;
  if (!factory) return oru::kResultUnexpected;
  *out = factory.detach();
  return oru::kResultNoError;
}

}  // namespace ulm::detail
