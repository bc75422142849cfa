// module_entry.cpp - a module entry's usages, its cached shadow copy and its storage.

#include "ulmgr/src/module_entry.h"

#include <algorithm>
#include <utility>

#include "oru/sync/scoped_critical_section.h"
#include "ulmgr/src/module_loader.h"

namespace ulm::detail {

// Counts the usages of one module file and keeps its library just as long as the count is above 0.
// AcquireUsage loads on demand and counts, AddUsage only counts, and both ReleaseUsage forms end
// in EndUsage, which gives up the library at 0. The shadow copy and the storage have locks of
// their own, so reading them does not wait for a load that holds only the usage lock.
ModuleEntry::ModuleEntry(const oru::types::wstring_t& path, storage::IDataStorage* storage)
    : path_(path), storage_(storage) {}

void ModuleEntry::AcquireUsage(ModuleLoadRequest request, std::unique_ptr<ModuleUsage>& slot) {
  ReleaseUsage(slot);
  ModuleEntry& entry = *request.entry.get();
  // Made before the load, so that a library never stays loaded without the usage that holds it.
  std::unique_ptr<ModuleUsage> usage(new ModuleUsage(request.entry));
  oru::ScopedCriticalSection lock(entry.usage_lock_);
  // Tested under the lock, so a library that another thread has just loaded is reused. The count
  // rises only after the load, which may throw.
  if (!entry.module_) ModuleLoader::LoadModuleEntry(request);
  ++entry.usage_count_;
  slot = std::move(usage);
}

ModuleUsage ModuleEntry::AddUsage() {
  {
    oru::ScopedCriticalSection lock(usage_lock_);
    ++usage_count_;
  }
  return ModuleUsage(oru::objptr_t<ModuleEntry>(this));
}

void ModuleEntry::EndUsage() noexcept {
  ModulePtr released;
  {
    oru::ScopedCriticalSection lock(usage_lock_);
    // The count is unsigned; without this test a surplus call would wrap it to its maximum and the
    // library would never be released.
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
  // Comes last because this reference may be the one that keeps the entry alive during EndUsage.
  usage.entry_.reset();
}

void ModuleEntry::ReleaseUsage(std::unique_ptr<ModuleUsage>& slot) noexcept {
  if (!slot) return;
  ReleaseUsage(*slot);
  slot.reset();
}

void ModuleEntry::SetLoadedUnlocked(ModulePtr module) {
  module_ = std::move(module);
}

ModuleEntry::ModulePtr ModuleEntry::TakeLoadedUnlocked() {
  // The export points into the library, so it must not outlast the reference handed to the caller.
  factory_entry_ = nullptr;
  return std::move(module_);
}

void ModuleEntry::SetShadowUnlocked(const oru::types::wstring_t& path, const DigestText& digest) {
  // Copying may throw; doing it before the swap leaves the old path and digest together.
  oru::types::wstring_t copy(path);
  shadow_path_.swap(copy);
  digest_text_ = digest;
}

void ModuleEntry::ForgetShadowUnlocked() {
  shadow_path_.clear();
  digest_text_ = {};
}

void ModuleEntry::SetDigestText(const oru::types::wstring_t& digest) {
  if (digest.size() != kDigestTextLength) return;
  oru::ScopedCriticalSection lock(shadow_lock_);
  std::copy(digest.begin(), digest.end(), digest_text_.begin());
  digest_text_[kDigestTextLength] = u'\0';
}

oru::objptr_t<storage::IDataStorage> ModuleEntry::GetStorage() {
  oru::ScopedCriticalSection lock(storage_lock_);
  return storage_;
}

void ModuleEntry::SetStorage(storage::IDataStorage* storage) {
  // Declared before the lock and so destroyed after it: the swap leaves the former storage here,
  // to be released outside the lock.
  oru::objptr_t<storage::IDataStorage> replaced(storage);
  oru::ScopedCriticalSection lock(storage_lock_);
  storage_.swap(replaced);
}

}  // namespace ulm::detail
