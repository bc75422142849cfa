// shadow_module.cpp - a module handed out through the service manager, loaded from its shadow
// copy.

#include "ulmgr/src/shadow_module.h"

#include "helpers/common/handled_exception.h"
#include "oru/result.h"
#include "oru/sync/scoped_critical_section.h"
#include "ulmgr/src/module_loader.h"

namespace ulm::detail {

ShadowModule::~ShadowModule() {
  // usage_ is still null here when no Attach has succeeded, so ReleaseUsage is also called with an
  // empty pointer.
  ModuleEntry::ReleaseUsage(usage_);
}

void ShadowModule::Attach(Database& database, const char16_t* base_folder, const char16_t* path,
                          bool search_other_places, storage::IDataStorage* storage) {
  const oru::objptr_t<ModuleEntry> entry(new ModuleEntry(oru::types::wstring_t(path), storage));
  ModuleLoadRequest request;
  request.database = &database;
  request.entry = entry;
  request.use_shadow_copy = true;
  request.resolve_factory = false;
  request.search_other_places = search_other_places;
  request.base_folder = base_folder;
  ModuleLoader::LoadModuleEntry(request);
  // The entry lives on through its usage after this call, so it must not keep the caller's storage
  // pointer.
  entry->SetStorage(nullptr);
  // Whatever may throw comes before the old usage is released, so a failure up to here leaves
  // usage_ untouched.
  auto usage = std::make_unique<ModuleUsage>();
  *usage = entry->AddUsage();
  ModuleEntry::ReleaseUsage(usage_);
  usage_ = std::move(usage);
}

oru::ResultCode ShadowModule::GetProcAddress(const char* name, void** out) {
  try {
    ModuleEntry* entry = usage_ ? usage_->Entry() : nullptr;
    if (!entry) return oru::kResultNotInitialized;
    // LoadedModuleUnlocked relies on the caller for the lock, which is let go only after the
    // forwarded call has returned.
    oru::ScopedCriticalSection lock(entry->UsageLock());
    return entry->LoadedModuleUnlocked()->GetProcAddress(name, out);
  }
  ORU_CATCH_ALL(this)
}

}  // namespace ulm::detail
