// module_entry.cpp - a module entry's usages and storage.

#include "ulmgr/src/module_entry.h"

#include <utility>

#include "oru/sync/scoped_critical_section.h"

namespace ulm::detail {

ModuleEntry::ModuleEntry(const oru::types::wstring_t& path, storage::IDataStorage* storage)
    : path_(path), storage_(storage) {}

ModuleUsage ModuleEntry::AddUsage() {
  {
    oru::ScopedCriticalSection lock(usage_lock_);
    ++usage_count_;
  }
  return ModuleUsage(oru::objptr_t<ModuleEntry>(this));
}

void ModuleEntry::EndUsage() noexcept {
  oru::objptr_t<tarvik::service_manager::module_manager::IModule> released;
  {
    oru::ScopedCriticalSection lock(usage_lock_);
    if (usage_count_ > 0) --usage_count_;
    if (usage_count_ == 0) {
      released = std::move(module_);
      factory_entry_ = nullptr;
    }
  }
  // The library reference goes after the lock is left: the module manager takes its own lock.
}

void ModuleEntry::ReleaseUsage(ModuleUsage& usage) noexcept {
  if (!usage.entry_) return;
  usage.entry_->EndUsage();
  usage.entry_.reset();
}

void ModuleEntry::ReleaseUsage(std::unique_ptr<ModuleUsage>& slot) noexcept {
  if (!slot) return;
  ReleaseUsage(*slot);
  slot.reset();
}

oru::objptr_t<storage::IDataStorage> ModuleEntry::GetStorage() {
  oru::ScopedCriticalSection lock(storage_lock_);
  return storage_;
}

}  // namespace ulm::detail
