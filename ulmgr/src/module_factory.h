// module_factory.h - the two steps that service creation and Database::GetClassFactory share
// when a component's object factory comes from its module: loading the module for a usage, and
// asking its "oruGetObjectFactory" export for the class's factory.
//
// Both take the component and its module entry (component.Module()).
// Thread safety: both run under the module entry's usage lock, which the caller holds around
// its own check of the library and both steps, so that one entry's library is loaded once.

#pragma once

#include <memory>

#include "oru/iobject_factory.h"
#include "oru/iservice_locator.h"
#include "oru/result.h"
#include "platform/thread_annotations.h"
#include "ulmgr/src/component.h"
#include "ulmgr/src/module_entry.h"

namespace ulm::detail {

class Database;

// Loads the component's module as service creation does (from its shadow copy when the
// component has a category, with its factory export) and puts the new usage into the slot.
// Throws what the load throws; the slot then stays empty.
void AcquireModuleUsageUnlocked(Database& database, const Component& component, ModuleEntry& module,
                                std::unique_ptr<ModuleUsage>& slot)
    ORU_REQUIRES(module.UsageLock());

// The factory of the component's class from the loaded module's export, referenced into *out:
// 0 or the export's code; 0x80000040 for a module whose export answers success without a
// factory, or that has none resolved, as it must not be called through.
[[nodiscard]] oru::ResultCode GetModuleFactoryUnlocked(const Component& component,
                                                       ModuleEntry& module,
                                                       oru::IServiceLocator* locator,
                                                       oru::IObjectFactory** out)
    ORU_REQUIRES(module.UsageLock());

}  // namespace ulm::detail
